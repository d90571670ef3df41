import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/frame/App';
import { restartProgram, runBootSequence } from '../../src/app/boot';
import { BOOT_WATCH_MS, noteInternalError } from '../../src/app/bootWatch';
import { BOOT_ERROR_HEADING, BOOT_ERROR_HINTS } from '../../src/app/StartScreens';
import { setTransport, typedCaller, type Caller, type WireCaller } from '../../src/bridge/invoke';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function scriptedWire(answers: Record<string, () => Promise<unknown>>): WireCaller {
  return async (command: string) => {
    const answer = answers[command];
    if (!answer) throw `Command ${command} not found`;
    return answer();
  };
}

function scripted(answers: Record<string, () => Promise<unknown>>): Caller {
  return typedCaller(scriptedWire(answers));
}

const status = { needs_setup: true, lab_name: '', app_version: '0.1.13' };
const bootFailure = { code: 'internal', message: 'file is not a database' };

describe('boot sequence', () => {
  it.each([
    ['boot succeeded', { boot_error: async () => null, boot_status: async () => status }, { kind: 'ready', status }],
    ['boot failed', { boot_error: async () => bootFailure }, { kind: 'error', error: bootFailure }],
    ['boot_error call failed', { boot_error: async () => Promise.reject('no bridge') }, { kind: 'error', error: { code: 'internal', message: 'no bridge' } }],
    [
      'boot_status call failed',
      { boot_error: async () => null, boot_status: async () => Promise.reject({ code: 'internal', message: 'database lock poisoned' }) },
      { kind: 'error', error: { code: 'internal', message: 'database lock poisoned' } },
    ],
  ])('%s', async (_, answers, expected) => {
    await expect(runBootSequence(scripted(answers))).resolves.toEqual(expected);
  });

  it('restart waits for the program to answer again, then reloads', async () => {
    const calls: string[] = [];
    let down = 2;
    const call = (async (command: string) => {
      calls.push(command);
      if (command === 'restart_app') throw 'connection closed';
      if (down-- > 0) throw 'connection refused';
      return null;
    }) as Caller;
    const reload = vi.fn();
    await restartProgram(call, reload, 1);
    expect(calls).toEqual(['restart_app', 'boot_error', 'boot_error', 'boot_error']);
    expect(reload).toHaveBeenCalledOnce();
  });
});

describe('start screens', () => {
  let container: HTMLElement;
  let mounted: Root | null = null;
  afterEach(() => {
    // Unmounted, so no page of an earlier case keeps looking for a finding.
    if (mounted) act(() => mounted!.unmount());
    mounted = null;
    setTransport(null);
    container?.remove();
  });

  async function render(answers: Record<string, () => Promise<unknown>>) {
    const calls: string[] = [];
    const call = scriptedWire(answers);
    setTransport((command, args) => {
      calls.push(command);
      return call(command, args);
    });
    container = document.createElement('div');
    document.body.append(container);
    const root = createRoot(container);
    mounted = root;
    await act(async () => root.render(<App />));
    // let the query cache deliver the answers
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    return { calls, root };
  }

  it('shows Starting while the first calls run', async () => {
    await render({ boot_error: () => new Promise(() => undefined) });
    expect(container.textContent).toContain('Starting');
    expect(container.querySelector('[role=progressbar]')?.getAttribute('aria-label')).toBe('Starting');
  });

  it('shows the boot error with its hints, and Try again restarts the program', async () => {
    const { calls } = await render({ boot_error: async () => bootFailure, restart_app: () => new Promise(() => undefined) });
    expect(container.querySelector('h1')?.textContent).toBe(BOOT_ERROR_HEADING);
    expect(container.textContent).toContain('file is not a database');
    for (const hint of BOOT_ERROR_HINTS) expect(container.textContent).toContain(hint);
    const button = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Try again')!;
    await act(async () => button.click());
    expect(calls).toEqual(['boot_error', 'restart_app']);
    expect(button.disabled).toBe(true);
  });

  it('goes on to setup when the installation needs it', async () => {
    const { calls } = await render({ boot_error: async () => null, boot_status: async () => status });
    expect(calls).toEqual(['boot_error', 'boot_status']);
    expect(container.querySelector('h1')?.textContent).toBe('Set up your lab');
  });

  it('goes on to sign-in, titled by the lab name, with the version', async () => {
    await render({
      boot_error: async () => null,
      boot_status: async () => ({ needs_setup: false, lab_name: 'Asha Diagnostics', app_version: '0.1.13' }),
    });
    expect(container.querySelector('h1')?.textContent).toBe('Asha Diagnostics');
    expect(container.textContent).toContain('v0.1.13');
  });

  // The data check runs beside the started program; its finding arrives
  // later, through the next look or at once after an internal error.
  it.each([
    ['the next look', () => vi.advanceTimersByTime(BOOT_WATCH_MS)],
    ['an internal error', () => noteInternalError({ code: 'internal', message: 'integrity check failed: page 9' })],
  ])('turns to the boot error when the data check finds damage, seen by %s', async (_, trigger) => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const finding = { code: 'internal', message: 'integrity check failed: HMAC verification failed for page 9' };
      let lateError: unknown = null;
      const { calls } = await render({
        boot_error: async () => lateError,
        boot_status: async () => ({ needs_setup: false, lab_name: 'Asha Diagnostics', app_version: '0.1.13' }),
      });
      expect(container.querySelector('h1')?.textContent).toBe('Asha Diagnostics');
      expect(calls).toEqual(['boot_error', 'boot_status']);
      lateError = finding;
      await act(async () => trigger());
      await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
      expect(container.querySelector('h1')?.textContent).toBe(BOOT_ERROR_HEADING);
      expect(container.textContent).toContain(finding.message);
      expect(calls).toEqual(['boot_error', 'boot_status', 'boot_error']);
    } finally {
      vi.useRealTimers();
    }
  });
});
