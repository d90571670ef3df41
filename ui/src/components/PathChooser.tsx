// Choosing a file: the native dialog when the shell has one, otherwise a text
// field where the user types the path (the headless shell has no dialogs).
//
//   const { choose, prompt } = usePathChooser();
//   const path = await choose('open', { title: 'Backup file', filters: [...] });
//   ...render {prompt} somewhere in the screen.
import { useCallback, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { toApiError } from '../bridge/apiError';
import { dialogsUnavailable, showDialog, type DialogMode, type DialogOptions } from '../bridge/dialogs';
import type { Caller } from '../bridge/invoke';
import { invoke } from '../bridge/invoke';
import { Dialog } from './Dialog';

export type Chosen = string | string[] | null;

interface PendingPrompt {
  mode: DialogMode;
  options: DialogOptions;
  resolve: (chosen: Chosen) => void;
}

// Once the shell has said it has no dialogs, ask straight away next time.
let noDialogs = false;
export function resetDialogAvailability(): void {
  noDialogs = false;
}

export function usePathChooser(call: Caller = invoke): {
  choose: (mode: DialogMode, options?: DialogOptions) => Promise<Chosen>;
  prompt: ReactNode;
} {
  const [pending, setPending] = useState<PendingPrompt | null>(null);

  const ask = useCallback(
    (mode: DialogMode, options: DialogOptions) =>
      new Promise<Chosen>((resolve) => {
        setPending({
          mode,
          options,
          resolve: (chosen) => {
            setPending(null);
            resolve(chosen);
          },
        });
      }),
    [],
  );

  const choose = useCallback(
    async (mode: DialogMode, options: DialogOptions = {}) => {
      if (noDialogs) return ask(mode, options);
      try {
        return await showDialog(mode, options, call);
      } catch (error) {
        const apiError = toApiError(error);
        if (!dialogsUnavailable(apiError)) throw apiError;
        noDialogs = true;
        return ask(mode, options);
      }
    },
    [ask, call],
  );

  const prompt = pending ? <PathPrompt key={pending.mode} {...pending} /> : null;
  return { choose, prompt };
}

function describe(mode: DialogMode, options: DialogOptions): string {
  if (options.directory) return 'Path of the folder';
  const extensions = (options.filters ?? []).flatMap((f) => f.extensions);
  const suffix = extensions.length > 0 ? ` (${extensions.map((e) => `.${e}`).join(', ')})` : '';
  return (mode === 'save' ? 'Save to this path' : 'Path of the file') + suffix;
}

export function PathPrompt({ mode, options, resolve }: PendingPrompt) {
  const [text, setText] = useState(options.defaultPath ?? '');
  const input = useRef<HTMLTextAreaElement & HTMLInputElement>(null);
  const label = describe(mode, options);
  const multiple = mode === 'open' && options.multiple === true;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    // The dialog is drawn elsewhere in the page but sits inside its opener
    // in React's tree: a form around the opener must not see this submit.
    event.stopPropagation();
    const paths = (multiple ? text.split('\n') : [text]).map((p) => p.trim()).filter((p) => p !== '');
    if (paths.length === 0) return;
    resolve(multiple ? paths : paths[0]);
  };
  // A dialog: Escape, like Cancel, chooses nothing.
  return (
    <Dialog open onClose={() => resolve(null)} title={options.title ?? label}>
    <form className="path-prompt" onSubmit={submit} aria-label={options.title ?? label}>
      <label>
        {label}
        {multiple ? (
          <textarea ref={input} value={text} onChange={(e) => setText(e.target.value)} rows={3} autoFocus />
        ) : (
          <input ref={input} type="text" value={text} onChange={(e) => setText(e.target.value)} autoFocus />
        )}
      </label>
      <div className="actions">
        <button type="button" className="secondary" onClick={() => resolve(null)}>
          Cancel
        </button>
        <button type="submit" disabled={text.trim() === ''}>
          OK
        </button>
      </div>
    </form>
    </Dialog>
  );
}
