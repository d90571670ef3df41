import { QueryClientProvider } from '@tanstack/react-query';
import { Outlet, RouterProvider } from '@tanstack/react-router';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { labDay } from '../../src/app/labTime';
import { makeQueryClient } from '../../src/app/queryClient';
import { createAppRouter } from '../../src/frame/router';
import type { Session, User } from '../../src/app/session';
import { SessionContext } from '../../src/app/SessionContext';
import { setTransport } from '../../src/bridge/invoke';
import type { OrderRow } from '../../src/orders/board';
import type { OrderDetail } from '../../src/orders/orderDetail';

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
const PERMISSIONS = ['patients_read', 'patients_write', 'orders_write', 'billing_write', 'results_enter', 'samples_collect', 'reports_print'];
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
  patient: {
    id: 'p',
    version: 1,
    patient_no: 'P000001',
    name: 'Asha Verma',
    sex: 'female',
    dob: null,
    age_days: 10950,
    age_recorded_on: '2026-12-16',
    phone: '9876543210',
    whatsapp: '',
    address: '',
    created_at: 0,
  },
  referrer_name: null,
  samples: [],
  tests: [],
  cancelled_tests: [],
  invoice: null,
  balance: null,
  reports: [],
  overdue: false,
  age_days_today: 10950,
}) as unknown as OrderDetail;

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
  async function open(
    path: string,
    answers: Record<string, (args: Record<string, unknown>) => unknown>,
    who: { role: string; permissions: string[] } = { role: me.role, permissions: PERMISSIONS },
  ) {
    calls = [];
    setTransport(async (command, args) => {
      calls.push({ command, args });
      const answer = answers[command];
      if (!answer) throw `Command ${command} not found`;
      return answer(args);
    });
    const session: Session = { token: 'tok', user: { ...me, role: who.role }, permissions: who.permissions, lab_name: 'Sunrise' };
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

  const type = async (input: HTMLInputElement, value: string) => {
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  };
  const labelledOrNull = (within: ParentNode, text: string) => [...within.querySelectorAll('label')].find((l) => l.textContent === text) ?? null;
  const labelled = (within: ParentNode, text: string) => {
    const label = [...within.querySelectorAll('label')].find((l) => l.textContent === text)!;
    return document.getElementById(label.htmlFor) as HTMLInputElement;
  };
  const billed = (discount: number): OrderDetail => ({
    ...detail('testing', 2),
    invoice: {
      id: 'i',
      invoice_no: 'DV/2627/000001',
      order_id: ORDER_ID,
      fy: '2627',
      issued_at: row.ordered_at,
      totals: {
        lines: [{ description: 'Blood sugar', amount: 10000, discount, taxable: 10000 - discount, gst_rate_bp: 0, gst: 0, total: 10000 - discount }],
        subtotal: 10000,
        discount,
        taxable: 10000 - discount,
        gst: 0,
        grand_total: 10000 - discount,
      },
      discount_reason: discount ? 'regular patient' : '',
    },
    balance: { billed: 10000 - discount, paid: 5000, refunded: 0, due: 5000 - discount },
  });

  it('order page: the discount sent as paise, its refusal shown as sent, and a patient correction kept without a re-read', async () => {
    const refusal = '₹50.00 is already paid — the bill can\'t be discounted below that. Refund the patient instead.';
    let edits = 0;
    await open(`/orders/${ORDER_ID}`, {
      order_detail: () => billed(0),
      edit_discount: () => (edits++ === 0 ? Promise.reject({ code: 'validation', message: refusal }) : billed(1050)),
      save_patient: (args) => ({ ...billed(0).patient, version: 2, name: (args.input as { name: string }).name, dob: '1996-12-16', age_days: 10957, age_recorded_on: labDay() }),
    });
    await click(await until(() => button('Change discount')));
    const dialog = await until(() => document.querySelector<HTMLElement>('[role="dialog"]'));
    await type(labelled(dialog, 'Discount (₹)'), '90');
    await type(labelled(dialog, 'Reason'), 'regular patient');
    await click(button('Save discount', dialog)!);
    expect((await until(() => dialog.querySelector('[role="alert"]'))).textContent).toBe(refusal);
    await type(labelled(dialog, 'Discount (₹)'), '10.50');
    await click(button('Save discount', dialog)!);
    await until(() => (document.querySelector('[role="dialog"]') ? null : true));
    expect(calls.filter((c) => c.command === 'edit_discount').map((c) => c.args.discount)).toEqual([9000, 1050]);
    expect(container.textContent).toContain('Discount (regular patient)');
    expect(container.textContent).toContain('₹89.50');

    await click(button('Edit patient')!);
    const form = await until(() => document.querySelector<HTMLElement>('form[aria-label="Edit patient"]'));
    expect(labelled(form, 'Age (years)').value).toBe('30');
    await type(labelled(form, 'Name'), 'Asha R Verma');
    await type(labelled(form, 'Date of birth'), '1996-12-16');
    await click(button('Save patient', form)!);
    await until(() => (container.textContent?.includes('Asha R Verma') ? true : null));
    const sent = calls.find((c) => c.command === 'save_patient')!.args;
    expect(sent.id).toEqual(['p', 1]);
    expect(sent.input).toEqual(expect.objectContaining({ name: 'Asha R Verma', dob: '1996-12-16', age: null }));
    expect(calls.filter((c) => c.command === 'order_detail')).toHaveLength(1);
  });

  it('doctors: figures and phones by permission, and a non-admin edit keeps the stored phone', async () => {
    const doctors = [
      { id: 'd1', version: 2, name: 'Dr Mehta (Physician)', phone: '9820011223', active: true },
      { id: 'd2', version: 1, name: 'Dr Iyer (Paediatrics)', phone: '', active: false },
    ];
    const stats = [
      { referrer_id: 'd1', orders: 2, billed: 800, last_order_at: 0 },
      { referrer_id: null, orders: 1, billed: 400, last_order_at: 0 },
    ];
    await open('/doctors', { list_referrers: () => doctors, referrer_stats: () => stats }, { role: 'admin', permissions: ['patients_write', 'reports_finance'] });
    await until(() => button('Dr Mehta (Physician)'));
    expect(calls.find((c) => c.command === 'referrer_stats')?.args).toEqual({ token: 'tok', day: labDay(), days: 30 });
    const text = container.textContent ?? '';
    expect(text).toContain('9820011223');
    expect(text).toContain('2 orders · ₹8.00');
    expect(text).toContain('0 orders · ₹0.00');
    expect(text).toContain('Self / walk-in1 order · ₹4.00');
    expect(text).toContain('Inactive');
    act(() => root.unmount());
    container.remove();

    await open(
      '/doctors',
      { list_referrers: () => doctors.map((d) => ({ ...d, phone: '' })), save_referrer: () => 'd1' },
      { role: 'reception', permissions: ['patients_write'] },
    );
    await click(await until(() => button('Dr Mehta (Physician)')));
    expect(calls.some((c) => c.command === 'referrer_stats')).toBe(false);
    expect(container.textContent).not.toContain('Last 30 days');
    const form = await until(() => document.querySelector<HTMLFormElement>('form[aria-label="Edit doctor"]'));
    expect(labelledOrNull(form, 'Phone')).toBeNull();
    await type(labelled(form, "Doctor's name"), 'Dr A. Mehta (Physician)');
    await click(button('Save doctor', form)!);
    expect(calls.find((c) => c.command === 'save_referrer')?.args).toEqual({
      token: 'tok',
      id: ['d1', 2],
      name: 'Dr A. Mehta (Physician)',
      phone: '',
      active: true,
    });
  });
});
