import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/frame/App';
import { isLockShortcut, useIdleLock } from '../../src/app/idleLock';
import { menuScreens } from '../../src/frame/screens';
import { setTransport } from '../../src/bridge/invoke';
import { RECOVERY_NOTES } from '../../src/screens/backup/RecoverySheet';
import { KEPT_CONFIRMATION } from '../../src/screens/RecoveryKeyScreen';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Answer = (args: Record<string, unknown>) => Promise<unknown>;
interface Call {
  command: string;
  args: Record<string, unknown>;
}

const user = {
  id: '0190a5b2-0000-7000-8000-000000000001',
  username: 'rao',
  display_name: 'Dr <b>Rao</b>',
  role: 'pathologist',
  extra_roles: [],
  active: true,
  must_change_pw: false,
  qualification: '',
  registration_no: '',
  has_signature: false,
  version: 1,
  is_owner: false,
  last_login_at: null,
};
const session = (over: Record<string, unknown> = {}) => ({
  token: 'tok',
  user: { ...user, ...over },
  permissions: ['patients_read', 'results_enter', 'audit_read'],
  lab_name: 'Sunrise Lab',
});

let container: HTMLElement;
let root: Root;
let calls: Call[];

async function settle() {
  await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
}

async function render(answers: Record<string, Answer>) {
  calls = [];
  setTransport(async (command, args) => {
    calls.push({ command, args });
    const answer = answers[command];
    if (!answer) throw `Command ${command} not found`;
    return answer(args);
  });
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root.render(<App />));
  await settle();
}

function byLabel(label: string): HTMLInputElement {
  const l = [...container.querySelectorAll('label')].find((x) => x.textContent === label);
  if (!l) throw new Error(`no field ${label}`);
  return document.getElementById(l.htmlFor) as HTMLInputElement;
}
function button(name: string): HTMLButtonElement {
  const b = [...document.querySelectorAll('button')].find((x) => x.textContent === name);
  if (!b) throw new Error(`no button ${name}`);
  return b as HTMLButtonElement;
}
async function type(label: string, value: string) {
  const input = byLabel(label);
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
async function leave(label: string) {
  await act(async () => byLabel(label).dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
}
async function click(b: HTMLElement) {
  await act(async () => b.click());
  await settle();
}
const heading = () => container.querySelector('h1')?.textContent;

beforeEach(() => {
  document.getElementById('print-root')?.remove();
  const printRoot = document.createElement('div');
  printRoot.id = 'print-root';
  document.body.append(printRoot);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  setTransport(null);
});

describe('first-run setup', () => {
  const needsSetup = { boot_error: async () => null, boot_status: async () => ({ needs_setup: true, lab_name: '', app_version: '0.1.13' }) };

  async function fill() {
    await type('Lab name', ' Sunrise Lab ');
    await type('Your name', 'Dr Rao');
    await type('Login password', 'pass word 1 ');
    await type('Backup password', 'backup pass 1');
  }

  it('holds the button while a confirmation differs, and sends the values as typed', async () => {
    await render({ ...needsSetup, setup: async () => ({ recovery_key: 'ABCD-EFGH-IJKL-MNOP-QRST-UVWX' }) });
    expect(heading()).toBe('Set up your lab');
    expect(byLabel('Username').value).toBe('admin');
    expect(container.textContent).toContain('At least 8 characters');
    expect(container.textContent).toContain('At least 10 characters');
    await fill();
    await type('Confirm password', 'pass word 1');
    await type('Confirm backup password', 'backup pass 1');
    // Judged only once the box is left.
    expect(container.textContent).not.toContain("Passwords don't match");
    await leave('Confirm password');
    expect(container.textContent).toContain("Passwords don't match");
    expect(button('Create lab').disabled).toBe(true);
    await type('Confirm password', 'pass word 1 ');
    expect(container.textContent).not.toContain("Passwords don't match");
    expect(button('Create lab').disabled).toBe(false);
    await click(button('Create lab'));
    expect(calls.find((c) => c.command === 'setup')?.args).toEqual({
      input: {
        lab_name: ' Sunrise Lab ',
        display_name: 'Dr Rao',
        username: 'admin',
        password: 'pass word 1 ',
        backup_password: 'backup pass 1',
      },
    });
    expect(heading()).toBe('Save your backup recovery key');
    expect(container.textContent).toContain('ABCD-EFGH-IJKL-MNOP-QRST-UVWX');
  });

  it('shows an error answer below the form', async () => {
    await render({
      ...needsSetup,
      setup: async () => Promise.reject({ code: 'validation', message: 'Backup password must be at least 10 characters' }),
    });
    await fill();
    await type('Confirm password', 'pass word 1 ');
    await type('Confirm backup password', 'backup pass 1');
    await click(button('Create lab'));
    expect(container.querySelector('[role=alert]')?.textContent).toBe('Backup password must be at least 10 characters');
    expect(heading()).toBe('Set up your lab');
  });

  it('asks to keep the key, prints its sheet, then starts again at sign-in', async () => {
    let setUp = false;
    await render({
      boot_error: async () => null,
      boot_status: async () => ({ needs_setup: !setUp, lab_name: setUp ? 'Sunrise Lab' : '', app_version: '0.1.13' }),
      setup: async () => {
        setUp = true;
        return { recovery_key: 'ABCD-EFGH-IJKL-MNOP-QRST-UVWX' };
      },
      print_page: async () => null,
    });
    await fill();
    await type('Confirm password', 'pass word 1 ');
    await type('Confirm backup password', 'backup pass 1');
    await click(button('Create lab'));

    await click(button('Print recovery sheet'));
    const sheet = document.getElementById('print-root')!;
    expect(sheet.querySelector('h1')?.textContent).toBe('Dunmara Veyl — Backup Recovery Key');
    expect(sheet.textContent).toContain('Sunrise Lab');
    expect(sheet.textContent).toContain('ABCD-EFGH-IJKL-MNOP-QRST-UVWX');
    for (const note of RECOVERY_NOTES) expect(sheet.textContent).toContain(note);
    expect(calls.map((c) => c.command)).toContain('print_page');

    const next = button('Continue to sign in');
    expect(next.disabled).toBe(true);
    const tick = [...container.querySelectorAll('label')].find((l) => l.textContent === KEPT_CONFIRMATION)!;
    await click(tick.querySelector('input')!);
    expect(next.disabled).toBe(false);
    await click(next);
    expect(heading()).toBe('Sunrise Lab');
    expect(calls.filter((c) => c.command === 'boot_error')).toHaveLength(2);
  });

  it('offers a restore from a backup instead', async () => {
    await render(needsSetup);
    await click(button('Moving from another computer? Restore a backup instead'));
    expect(heading()).toBe('Restore from backup');
    expect(button('Restore').disabled).toBe(true);
    await click(button('Back to new setup'));
    expect(heading()).toBe('Set up your lab');
  });
});

describe('sign-in and the application', () => {
  const ready = {
    boot_error: async () => null,
    boot_status: async () => ({ needs_setup: false, lab_name: 'Sunrise Lab', app_version: '0.1.13' }),
  };

  async function signIn() {
    await type('Username', 'rao');
    await type('Password', 'secret pw');
    await click(button('Sign in'));
  }

  it('shows a wrong sign-in on the sign-in screen', async () => {
    await render({
      ...ready,
      login: async () => Promise.reject({ code: 'unauthenticated', message: 'Wrong username or password' }),
    });
    await signIn();
    expect(container.querySelector('[role=alert]')?.textContent).toBe('Wrong username or password');
    expect(heading()).toBe('Sunrise Lab');
  });

  it('asks for a new password first when the password was set by someone else', async () => {
    await render({
      ...ready,
      login: async () => session({ must_change_pw: true }),
      change_password: async () => null,
      me: async () => session(),
    });
    await signIn();
    expect(heading()).toBe('Choose your password');
    await type('Temporary password', 'temp pass 1');
    await type('New password', 'my own pass');
    await type('Confirm new password', 'my own pass');
    await click(button('Change password'));
    expect(calls.find((c) => c.command === 'change_password')?.args).toEqual({
      token: 'tok',
      old: 'temp pass 1',
      new: 'my own pass',
    });
    const commands = calls.map((c) => c.command);
    expect(commands.indexOf('me')).toBeGreaterThan(commands.indexOf('change_password'));
    expect(container.querySelector('.app-frame')).not.toBeNull();
  });

  it('locks over the password change and signs out through the back end', async () => {
    await render({
      ...ready,
      login: async () => session({ must_change_pw: true }),
      change_password: async () => Promise.reject({ code: 'locked', message: 'Screen locked — enter your password' }),
      unlock: async () => session({ must_change_pw: true }),
      logout: async () => null,
    });
    await signIn();
    await type('Temporary password', 'temp pass 1');
    await type('New password', 'my own pass');
    await type('Confirm new password', 'my own pass');
    await click(button('Change password'));
    expect(container.querySelector('#lock-heading')?.textContent).toBe('Screen locked');
    await type('Password', 'temp pass 1');
    await click(button('Unlock'));
    expect(container.querySelector('#lock-heading')).toBeNull();
    expect(heading()).toBe('Choose your password');
    await click(button('Sign out'));
    expect(calls.some((c) => c.command === 'logout' && c.args.token === 'tok')).toBe(true);
    expect(heading()).toBe('Sunrise Lab');
  });

  it('offers only the screens the permissions allow, with names as text', async () => {
    await render({ ...ready, login: async () => session() });
    await signIn();
    const nav = [...container.querySelectorAll('nav button')].map((b) => b.textContent);
    expect(nav).toEqual(['Lab board', 'History', 'Outsourced tests', 'Doctors', 'Verification', 'Price list', 'Quality control', 'Analyzer queue', 'Settings']);
    expect(container.querySelector('.user-name')?.textContent).toBe('Dr <b>Rao</b>');
    expect(container.querySelector('.user-name b')).toBeNull();
  });

  it('locks on "locked", keeps the lock on a wrong password, and unlocks', async () => {
    let unlockAnswer: Answer = async () => Promise.reject({ code: 'unauthenticated', message: 'Wrong password' });
    await render({
      ...ready,
      login: async () => session(),
      get_settings: async () => Promise.reject({ code: 'locked', message: 'Screen locked — enter your password' }),
      unlock: (args) => unlockAnswer(args),
    });
    await signIn();
    expect(container.querySelector('#lock-heading')?.textContent).toBe('Screen locked');
    await type('Password', 'guess');
    await click(button('Unlock'));
    expect(container.querySelector('#lock-heading')).not.toBeNull();
    expect(container.textContent).toContain('Wrong password');
    unlockAnswer = async () => session();
    await type('Password', 'secret pw');
    await click(button('Unlock'));
    expect(container.querySelector('#lock-heading')).toBeNull();
    expect(calls.find((c) => c.command === 'unlock')?.args).toEqual({ token: 'tok', password: 'guess' });
  });

  it('signs out when the session is gone', async () => {
    await render({
      ...ready,
      login: async () => session(),
      get_settings: async () => Promise.reject({ code: 'unauthenticated', message: 'Please sign in' }),
    });
    await signIn();
    expect(heading()).toBe('Sunrise Lab');
    expect(container.querySelector('.app-frame')).toBeNull();
  });

  it('locks from the frame and signs out', async () => {
    await render({ ...ready, login: async () => session(), lock: async () => null, logout: async () => null });
    await signIn();
    await click(button('Lock'));
    expect(calls.some((c) => c.command === 'lock' && c.args.token === 'tok')).toBe(true);
    expect(container.querySelector('#lock-heading')).not.toBeNull();
    await click(button('Sign in as someone else'));
    expect(calls.some((c) => c.command === 'logout')).toBe(true);
    expect(heading()).toBe('Sunrise Lab');
  });
});

describe('idle lock', () => {
  function Harness({ active, lock }: { active: boolean; lock: () => void }) {
    useIdleLock(active, 1, lock);
    return null;
  }

  it('locks after the idle minutes, restarts on activity, and on the shortcut', async () => {
    vi.useFakeTimers();
    try {
      const lock = vi.fn();
      container = document.createElement('div');
      document.body.append(container);
      root = createRoot(container);
      await act(async () => root.render(<Harness active lock={lock} />));
      vi.advanceTimersByTime(59000);
      window.dispatchEvent(new Event('mousemove'));
      vi.advanceTimersByTime(59000);
      expect(lock).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1000);
      expect(lock).toHaveBeenCalledOnce();
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'l', ctrlKey: true }));
      expect(lock).toHaveBeenCalledTimes(2);
      await act(async () => root.render(<Harness active={false} lock={lock} />));
      vi.advanceTimersByTime(600000);
      expect(lock).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [{ key: 'l', ctrlKey: true }, true],
    [{ key: 'L', metaKey: true }, true],
    [{ key: 'l' }, false],
    [{ key: 'l', ctrlKey: true, shiftKey: true }, false],
    [{ key: 'k', ctrlKey: true }, false],
  ])('shortcut %j: %s', (init, expected) => {
    expect(isLockShortcut(new KeyboardEvent('keydown', init))).toBe(expected);
  });
});

describe('navigation', () => {
  it.each([
    [null, ['Doctors', 'Price list', 'Quality control', 'Settings']],
    [
      { token: 't', permissions: ['patients_read', 'users_manage'] },
      ['Lab board', 'History', 'Outsourced tests', 'Doctors', 'Price list', 'Quality control', 'Staff', 'Settings'],
    ],
    [
      { token: 't', permissions: ['patients_read', 'orders_write', 'reports_finance', 'users_manage', 'settings_manage'] },
      ['Lab board', 'History', 'Outsourced tests', 'Doctors', 'Price list', 'Quality control', 'Collection', 'Analytics', 'Lab settings', 'Staff', 'Settings'],
    ],
  ])('%j', (s, labels) => {
    expect(menuScreens(s).map((x) => x.label)).toEqual(labels);
  });
});
