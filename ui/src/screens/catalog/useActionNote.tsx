// One line under a toolbar telling how the last action went: its sentence,
// or the back end's message when it failed. Only one action runs at a time.
import { useCallback, useState, type ReactNode } from 'react';
import { toApiError } from '../../bridge/apiError';

type Note = { kind: 'done' | 'failed'; text: string } | null;

export function useActionNote(): {
  run: (action: () => Promise<string | null>) => Promise<void>;
  busy: boolean;
  note: ReactNode;
  say: (text: string | null) => void;
} {
  const [note, setNote] = useState<Note>(null);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (action: () => Promise<string | null>) => {
    setBusy(true);
    try {
      const text = await action();
      if (text !== null) setNote({ kind: 'done', text });
    } catch (error) {
      setNote({ kind: 'failed', text: toApiError(error).message });
    } finally {
      setBusy(false);
    }
  }, []);
  const say = useCallback((text: string | null) => setNote(text === null ? null : { kind: 'done', text }), []);
  // A new note is brought into view: it may come after a long editor closed.
  const reveal = useCallback((el: HTMLElement | null) => el?.scrollIntoView?.({ block: 'nearest' }), []);
  const shown =
    note === null ? null : note.kind === 'done' ? (
      <p className="action-note" role="status" key={note.text} ref={reveal}>
        {note.text}
      </p>
    ) : (
      <p className="form-error" role="alert" key={note.text} ref={reveal}>
        {note.text}
      </p>
    );
  return { run, busy, note: shown, say };
}
