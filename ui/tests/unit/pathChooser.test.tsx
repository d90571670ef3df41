import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import type { Caller } from '../../src/bridge/invoke';
import { resetDialogAvailability, usePathChooser, type Chosen } from '../../src/components/PathChooser';
import type { DialogMode, DialogOptions } from '../../src/bridge/dialogs';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let chooseRef: (mode: DialogMode, options?: DialogOptions) => Promise<Chosen>;
let outerSubmits = 0;
// The prompt of a chooser whose opener sits inside a form of its own (a
// settings form with a folder box).
function Harness({ call }: { call: Caller }) {
  const { choose, prompt } = usePathChooser(call);
  chooseRef = choose;
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        outerSubmits++;
      }}
    >
      {prompt}
    </form>
  );
}

let container: HTMLElement;
let root: Root;
async function mount(call: Caller) {
  outerSubmits = 0;
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root.render(<Harness call={call} />));
}

function typeInto(input: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = Object.getPrototypeOf(input);
  Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  resetDialogAvailability();
});

describe('path chooser', () => {
  it('answers with the native dialog when the shell has one', async () => {
    const calls: unknown[] = [];
    await mount((async (command: string, args: unknown) => {
      calls.push([command, args]);
      return '/home/lab/backup.qmbak';
    }) as Caller);
    const options = { title: 'Backup file', filters: [{ name: 'Dunmara backup', extensions: ['qmbak'] }] };
    await expect(chooseRef('open', options)).resolves.toBe('/home/lab/backup.qmbak');
    expect(calls).toEqual([['plugin:dialog|open', { options }]]);
    expect(document.body.querySelector('form.path-prompt')).toBeNull();
  });

  it('asks for the path in a text field when dialogs are not available, and then asks straight away', async () => {
    let dialogCalls = 0;
    await mount((async () => {
      dialogCalls++;
      throw { code: 'internal', message: 'dialogs are not available here' };
    }) as Caller);

    let chosen!: Promise<Chosen>;
    await act(async () => {
      chosen = chooseRef('save', { title: 'Save PDF', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    });
    const input = document.body.querySelector('input')!;
    expect(document.body.textContent).toContain('Save to this path (.pdf)');
    await act(async () => typeInto(input, '  /tmp/report.pdf '));
    await act(async () => document.body.querySelector<HTMLFormElement>('form.path-prompt')!.requestSubmit());
    await expect(chosen).resolves.toBe('/tmp/report.pdf');
    expect(document.body.querySelector('form.path-prompt')).toBeNull();
    // The form around the opener saw nothing of it.
    expect(outerSubmits).toBe(0);

    await act(async () => {
      chosen = chooseRef('open', { multiple: true });
    });
    const area = document.body.querySelector('textarea')!;
    await act(async () => typeInto(area, '/a.csv\n\n/b.csv'));
    await act(async () => document.body.querySelector<HTMLFormElement>('form.path-prompt')!.requestSubmit());
    await expect(chosen).resolves.toEqual(['/a.csv', '/b.csv']);

    await act(async () => {
      chosen = chooseRef('open', {});
    });
    const cancel = [...document.body.querySelectorAll('button')].find((b) => b.textContent === 'Cancel')!;
    await act(async () => cancel.click());
    await expect(chosen).resolves.toBeNull();
    expect(dialogCalls).toBe(1);
  });

  it('passes other failures on to the caller', async () => {
    await mount((async () => {
      throw { code: 'internal', message: 'Could not show the dialog' };
    }) as Caller);
    await expect(chooseRef('open', {})).rejects.toEqual({ code: 'internal', message: 'Could not show the dialog' });
  });
});
