import { QueryClientProvider } from '@tanstack/react-query';
import { Outlet, RouterProvider } from '@tanstack/react-router';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { formatLabDate, formatLabDateTime } from '../../src/app/labTime';
import { makeQueryClient } from '../../src/app/queryClient';
import { createAppRouter } from '../../src/frame/router';
import type { Session, User } from '../../src/app/session';
import { SessionContext } from '../../src/app/SessionContext';
import { setTransport } from '../../src/bridge/invoke';
import { makeTemporaryPassword } from '../../src/screens/staff/users';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('lab time', () => {
  it.each([
    [0, '1 Jan 1970, 05:30'],
    // 20:00 in London is already the next day in the lab.
    [Date.UTC(2026, 11, 16, 20, 0), '17 Dec 2026, 01:30'],
    [Date.UTC(2026, 11, 16, 18, 29), '16 Dec 2026, 23:59'],
  ])('%i is %s', (ms, shown) => {
    expect(formatLabDateTime(ms)).toBe(shown);
    expect(formatLabDate(ms)).toBe(shown.split(',')[0]);
  });
});

describe('temporary passwords', () => {
  it('are ten characters of the unambiguous alphabet, each byte value equally likely', () => {
    // 248 and above would favour the first letters: they are skipped.
    const bytes = [248, 255, 0, 30, 31, 247, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10];
    const made = makeTemporaryPassword((b) => {
      b.set(bytes.slice(0, b.length));
      return b;
    });
    expect(made).toBe('a9a9bcdefg');
    const random = makeTemporaryPassword();
    expect(random).toMatch(/^[a-hjkmnp-z2-9]{10}$/);
  });
});

const owner: User = {
  id: '0190a5b2-0000-7000-8000-000000000001',
  username: 'rao',
  display_name: 'Dr Rao',
  role: 'admin',
  extra_roles: [],
  active: true,
  must_change_pw: false,
  qualification: '',
  registration_no: '',
  has_signature: false,
  version: 3,
  is_owner: true,
  last_login_at: 1765843200000,
};
const admin: User = { ...owner, id: '0190a5b2-0000-7000-8000-000000000002', username: 'iyer', display_name: 'Iyer', is_owner: false };

describe('the Staff screen', () => {
  let container: HTMLElement;
  let root: Root;
  let calls: { command: string; args: Record<string, unknown> }[];

  async function settle() {
    await act(() => new Promise((resolve) => setTimeout(resolve, 30)));
  }
  // Waits for the screen to show what the test looks at.
  async function until<T>(find: () => T | null | undefined): Promise<T> {
    for (let i = 0; i < 100; i++) {
      const found = find();
      if (found) return found;
      await settle();
    }
    throw new Error('not shown');
  }

  async function open(path: string, me: User, answers: Record<string, (args: Record<string, unknown>) => unknown>) {
    calls = [];
    setTransport(async (command, args) => {
      calls.push({ command, args });
      const answer = answers[command];
      if (!answer) throw `Command ${command} not found`;
      return answer(args);
    });
    const session: Session = { token: 'tok', user: me, permissions: ['users_manage'], lab_name: 'Sunrise' };
    const router = createAppRouter(() => <Outlet />, undefined, path);
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    await act(async () =>
      root.render(
        <QueryClientProvider client={makeQueryClient(() => undefined)}>
          <SessionContext.Provider value={{ state: { session, locked: false }, dispatch: () => undefined }}>
            <RouterProvider router={router} />
          </SessionContext.Provider>
        </QueryClientProvider>,
      ),
    );
    await settle();
  }

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    setTransport(null);
  });

  const field = (label: string) => {
    const l = [...container.querySelectorAll('label')].find((x) => x.textContent === label);
    if (!l) throw new Error(`no field ${label}`);
    return document.getElementById(l.htmlFor) as HTMLInputElement;
  };
  const button = (name: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === name) as HTMLButtonElement;
  async function type(label: string, value: string) {
    const input = field(label);
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }
  async function click(element: HTMLElement) {
    await act(async () => element.click());
    await settle();
  }

  it("shows each refusal of a new account beside its box, with the focus there, until it is edited", async () => {
    const refusals = ['username: 3-32 letters, digits, . or _', 'choose at least one role', 'Name is required'];
    await open('/staff/new', owner, {
      list_users: () => [owner],
      save_user: () => Promise.reject({ code: 'validation', message: refusals.shift() }),
    });
    await until(() => container.querySelector('label'));
    await type('Name', 'Asha Nair');
    await type('Username', 'as');
    await click(button('Add staff member'));
    expect(field('Username').getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(field('Username'));
    expect(container.querySelector('[role=alert]')?.textContent).toBe('username: 3-32 letters, digits, . or _');
    await type('Username', 'asha');
    expect(container.querySelector('[role=alert]')).toBeNull();

    await click(button('Add staff member'));
    const firstRole = container.querySelector<HTMLInputElement>('.roles input')!;
    expect(firstRole.getAttribute('aria-invalid')).toBe('true');
    expect(document.activeElement).toBe(firstRole);

    await click(button('Add staff member'));
    expect(document.activeElement).toBe(field('Name'));
    const sent = calls.filter((c) => c.command === 'save_user').at(-1)!.args;
    expect(sent.id).toBeNull();
    expect(sent.input).toEqual({
      username: 'asha',
      display_name: 'Asha Nair',
      roles: [],
      active: true,
      qualification: '',
      registration_no: '',
      password: field('First password').value,
    });
  });

  it('says why what cannot be done to an account is disabled', async () => {
    await open(`/staff/${owner.id}`, admin, { list_users: () => [owner, admin], signature_png: () => null });
    const reset = await until(() => button('Reset password'));
    await until(() => container.textContent?.includes('No signature saved yet'));
    expect(reset.disabled).toBe(true);
    expect(document.getElementById(reset.getAttribute('aria-describedby')!)?.textContent).toBe(
      "The owner's password can only be changed by the owner (or by phone reset with support)",
    );
    expect(container.textContent).toContain("The owner can't be removed — hand over ownership first");
    // Only the owner hands over ownership.
    expect(button('Hand over ownership')).toBeUndefined();
    expect(container.textContent).toContain('No signature saved yet');
    expect(container.textContent).toContain('Signs in as rao');
  });

  it("sends the owner from their own page to My account to change their password", async () => {
    await open(`/staff/${owner.id}`, owner, { list_users: () => [owner, admin], signature_png: () => null, get_settings: () => ({}) });
    await until(() => container.textContent?.includes('No signature saved yet'));
    // No reset that the owner is refused on their own account.
    expect(button('Reset password')).toBeUndefined();
    await click(await until(() => button('Change your password')));
    await until(() => container.querySelector('h1')?.textContent === 'Settings' && true);
    const tabs = [...container.querySelectorAll('[role=tab]')];
    expect(tabs.find((t) => t.getAttribute('aria-selected') === 'true')?.textContent).toBe('My account');
    expect(field('Current password')).toBeTruthy();
  });

  it('resets a password with a temporary one, shown once after the reset', async () => {
    const tech: User = { ...admin, id: '0190a5b2-0000-7000-8000-000000000003', display_name: 'Tara', role: 'technician' };
    await open(`/staff/${tech.id}`, owner, { list_users: () => [owner, tech], signature_png: () => null, admin_reset_password: () => null });
    await click(await until(() => button('Reset password')));
    const dialog = await until(() => document.querySelector<HTMLElement>('[role=alertdialog]'));
    expect(dialog.textContent).toContain('Reset the password of Tara?');
    const confirm = [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Reset password')!;
    await click(confirm);
    const sent = calls.find((c) => c.command === 'admin_reset_password')!.args;
    expect(sent.user_id).toBe(tech.id);
    const shown = await until(() => document.querySelector('[aria-label="Temporary password"]'));
    expect(shown.textContent).toBe(sent.temp);
    expect(sent.temp).toMatch(/^[a-hjkmnp-z2-9]{10}$/);
    const done = [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Done') as HTMLElement;
    await click(done);
    expect(document.querySelector('[aria-label="Temporary password"]')).toBeNull();
  });

  it('lists every account with its roles and the last sign-in in lab time', async () => {
    const tech: User = { ...admin, id: '0190a5b2-0000-7000-8000-000000000003', display_name: 'Tara', role: 'technician', extra_roles: ['reception'], active: false, last_login_at: null };
    await open('/staff', owner, { list_users: () => [owner, tech] });
    await until(() => container.querySelector('tbody tr'));
    const rows = [...container.querySelectorAll('tbody tr')].map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent));
    expect(rows).toEqual([
      ['Dr RaoOwnerYou', 'rao', 'Admin', 'Active', '16 Dec 2025, 05:30'],
      ['Tara', 'iyer', 'Technician, Reception', 'Disabled', 'Never'],
    ]);
  });
});
