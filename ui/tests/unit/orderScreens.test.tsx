import { QueryClientProvider } from '@tanstack/react-query';
import { Outlet, RouterProvider } from '@tanstack/react-router';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { labDay } from '../../src/app/labTime';
import { makeQueryClient } from '../../src/app/queryClient';
import { createAppRouter } from '../../src/app/router';
import type { Session, User } from '../../src/app/session';
import { SessionContext } from '../../src/app/SessionContext';
import { setTransport } from '../../src/bridge/invoke';
import type { OrderRow } from '../../src/screens/orders/board';
import type { OrderDetail } from '../../src/screens/orders/orderDetail';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const me: User = {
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
  last_login_at: 0,
};
const PERMISSIONS = ['patients_read', 'orders_write', 'results_enter', 'samples_collect', 'reports_print'];
const ORDER_ID = '0190a5b2-0000-7000-8000-0000000000aa';

const row: OrderRow = {
  id: ORDER_ID,
  version: 4,
  order_no: '2612160001',
  ordered_at: Date.UTC(2026, 11, 16, 4, 0),
  status: 'completed',
  testing_started_at: null,
  delivered_at: null,
  patient_id: 'p',
  patient_name: 'Asha Verma',
  patient_no: 'P000001',
  sex: 'female',
  age_days: 10950,
  phone: '9876543210',
  whatsapp: '',
  referrer_name: null,
  tests: ['Blood sugar'],
  outsourced: 0,
  max_tat_minutes: 60,
  has_critical: true,
  grand_total: 31707,
  due: 11707,
  handover_note: null,
};

const detail = (status: OrderDetail['order']['status'], version: number): OrderDetail => ({
  order: { id: ORDER_ID, version, order_no: '2612160001', ordered_at: row.ordered_at, status, testing_started_at: null, delivered_at: null, cancel_reason: null, notes: null },
  patient: { id: 'p', name: 'Asha Verma', patient_no: 'P000001', sex: 'female', phone: '9876543210', whatsapp: '' },
  referrer_name: null,
  samples: [],
  tests: [],
  cancelled_tests: [],
  invoice: null,
  balance: null,
  reports: [],
  overdue: false,
  age_days_today: 10950,
});

describe('the order screens', () => {
  let container: HTMLElement;
  let root: Root;
  let calls: { command: string; args: Record<string, unknown> }[];

  const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 30)));
  async function until<T>(find: () => T | null | undefined): Promise<T> {
    for (let i = 0; i < 100; i++) {
      const found = find();
      if (found) return found;
      await settle();
    }
    throw new Error('not shown');
  }
  async function open(path: string, answers: Record<string, (args: Record<string, unknown>) => unknown>) {
    calls = [];
    setTransport(async (command, args) => {
      calls.push({ command, args });
      const answer = answers[command];
      if (!answer) throw `Command ${command} not found`;
      return answer(args);
    });
    const session: Session = { token: 'tok', user: me, permissions: PERMISSIONS, lab_name: 'Sunrise' };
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
  const button = (name: string, within: ParentNode = document.body) =>
    [...within.querySelectorAll('button')].find((b) => b.textContent === name) as HTMLButtonElement | undefined;
  const click = async (element: HTMLElement) => {
    await act(async () => element.click());
    await settle();
  };

  it('board: today in lab time, the marks, and a reason asked when money is still due', async () => {
    const due = '₹117.07 is still due on 2612160001 — collect it, or give a reason (5+ characters) to hand over unpaid';
    await open('/orders', {
      board: () => ({ queue: [], testing: [], completed: [row], collected: [], overdue_ids: [] }),
      mark_delivered: (args) => (args.due_reason ? 1 : Promise.reject({ code: 'validation', message: due })),
    });
    await until(() => button('2612160001'));
    expect(calls[0]).toEqual({ command: 'board', args: { token: 'tok', day: labDay(), days: 1, q: '', include_earlier: false } });
    expect(container.textContent).toContain('Critical');
    expect(container.textContent).toContain('Due ₹117.07');

    const tick = container.querySelector<HTMLInputElement>('input[aria-label="Choose 2612160001"]')!;
    await click(tick);
    await click(button('Mark collected', container)!);
    const dialog = await until(() => document.querySelector('[role="alertdialog"]'));
    expect(dialog.textContent).toContain(due);
    const reason = dialog.querySelector('input')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(reason, 'will pay tomorrow');
      reason.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await click(button('Mark collected', dialog)!);
    const marks = calls.filter((c) => c.command === 'mark_delivered').map((c) => c.args.due_reason);
    expect(marks).toEqual([null, 'will pay tomorrow']);
    await until(() => (document.querySelector('[role="alertdialog"]') ? null : true));
  });

  it('order page: read once, the answer of a move kept, and a conflict offers a reload', async () => {
    let moves = 0;
    await open(`/orders/${ORDER_ID}`, {
      order_detail: () => detail('queue', 1),
      start_testing: () => (moves++ === 0 ? detail('testing', 2) : Promise.reject({ code: 'conflict', message: 'record was changed by someone else; reload and try again' })),
      back_to_queue: () => Promise.reject({ code: 'conflict', message: 'record was changed by someone else; reload and try again' }),
    });
    await click(await until(() => button('Start testing')));
    await until(() => (container.textContent?.includes('Testing') ? true : null));
    expect(calls.filter((c) => c.command === 'order_detail')).toHaveLength(1);
    expect(calls.find((c) => c.command === 'start_testing')?.args).toEqual({ token: 'tok', id: ORDER_ID, version: 1 });

    await click(button('Back to queue')!);
    await until(() => button('Reload'));
    expect(container.textContent).toContain('record was changed by someone else; reload and try again');
    await click(button('Reload')!);
    expect(calls.filter((c) => c.command === 'order_detail')).toHaveLength(2);
  });
});
