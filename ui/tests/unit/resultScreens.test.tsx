import { QueryClientProvider } from '@tanstack/react-query';
import { Outlet, RouterProvider } from '@tanstack/react-router';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, expect, it } from 'vitest';
import { makeQueryClient } from '../../src/app/queryClient';
import { createAppRouter } from '../../src/frame/router';
import type { Session } from '../../src/app/session';
import { SessionContext } from '../../src/app/SessionContext';
import { setTransport } from '../../src/bridge/invoke';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ORDER_ID = '0190a5b2-0000-7000-8000-0000000000aa';
const CONFLICT = { code: 'conflict', message: 'record was changed by someone else; reload and try again' };

const resultRow = (id: string, name: string, value: string, formula: string | null = null) => ({
  id,
  version: 1,
  order_test_id: 't1',
  name,
  code: '',
  result_kind: { kind: 'numeric', decimals: 0 },
  formula,
  normal_text: '',
  position: 0,
  value,
  flag: value === '150' ? 'high' : 'none',
  source: formula ? 'calc' : 'manual',
  range_text: '',
  unit: 'mg/dL',
  delta_alert: false,
  unit_overridden: false,
  ref_override: null,
});

// The sheet's order: total, HDL and the calculated LDL.
const sheet = (version: number, tc: string, hdl: string, ldl: string) => ({
  order: { id: ORDER_ID, version, order_no: '2612160001', status: 'testing', technician_note: '', report_version: 0, completed_at: null },
  patient: { id: 'p', name: 'Ravi Kumar', patient_no: 'P000001', sex: 'male', phone: '', whatsapp: '' },
  referrer_name: null,
  samples: [],
  tests: [
    {
      id: 't1',
      version: 1,
      test_name: 'Lipid Profile',
      skipped: false,
      skip_reason: null,
      comment: '',
      results: [resultRow('tc', 'Total Cholesterol', tc), resultRow('hdl', 'HDL Cholesterol', hdl), resultRow('ldl', 'LDL Cholesterol', ldl, '{TC} - {HDL}')],
    },
  ],
  cancelled_tests: [],
  reports: [],
  overdue: false,
  age_days_today: 14600,
});

let root: Root;
let container: HTMLElement;
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  setTransport(null);
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 30)));
async function until<T>(find: () => T | null | undefined): Promise<T> {
  for (let i = 0; i < 100; i++) {
    const found = find();
    if (found) return found;
    await settle();
  }
  throw new Error('not shown');
}
const box = (name: string) => container.querySelector<HTMLInputElement>(`input[aria-label="${name}"]`);
async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
async function press(target: HTMLElement, key: string, ctrlKey = false) {
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true }));
  });
  await settle();
}

function mount(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  setTransport(async (command, args) => {
    const answer = answers[command];
    if (!answer) throw `Command ${command} not found`;
    return answer(args);
  });
  const session: Session = {
    token: 'tok',
    user: { id: 'u', username: 'tech', display_name: 'Tech', role: 'technician', extra_roles: [], active: true, must_change_pw: false, qualification: '', registration_no: '', has_signature: false, version: 1, is_owner: false, last_login_at: 0 },
    permissions: ['patients_read', 'results_enter'],
    lab_name: 'Sunrise',
  };
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  return act(async () =>
    root.render(
      <QueryClientProvider client={makeQueryClient(() => undefined)}>
        <SessionContext.Provider value={{ state: { session, locked: false }, dispatch: () => undefined }}>
          <RouterProvider router={createAppRouter(() => <Outlet />, undefined, `/orders/${ORDER_ID}/results`)} />
        </SessionContext.Provider>
      </QueryClientProvider>,
    ),
  );
}

it('sends only typed rows, shows the calculated answer, and keeps edits through a conflict', async () => {
  const saves: Record<string, unknown>[] = [];
  let reads = 0;
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    order_detail: () => (reads++ === 0 ? sheet(1, '', '', '') : sheet(3, '200', '', '')),
    save_results: (args) => {
      const input = args.input as Record<string, unknown>;
      saves.push(input);
      if (saves.length === 1) return sheet(2, '200', '', '');
      if (saves.length === 2) return Promise.reject(CONFLICT);
      return sheet(4, '200', '50', '150');
    },
  };
  await mount(answers);

  // Enter walks from the total to HDL; Ctrl+S saves only the typed row.
  const tc = await until(() => box('Total Cholesterol'));
  await type(tc, '200');
  await press(tc, 'Enter');
  expect(document.activeElement).toBe(box('HDL Cholesterol'));
  await press(tc, 's', true);
  await until(() => (saves.length === 1 ? true : null));
  expect(saves[0]).toMatchObject({ order_id: ORDER_ID, version: 1, entries: [{ result_id: 'tc', value: '200' }], tests: [], overrides: [], submit: false });

  // A conflict reads the order again; the typed HDL stays and travels with the new version.
  await type(box('HDL Cholesterol')!, '50');
  await press(box('HDL Cholesterol')!, 's', true);
  await until(() => (container.textContent?.includes(CONFLICT.message) ? true : null));
  await until(() => (reads === 2 ? true : null));
  expect(box('HDL Cholesterol')!.value).toBe('50');
  await press(box('HDL Cholesterol')!, 'Enter', true);
  await until(() => (saves.length === 3 ? true : null));
  expect(saves[2]).toMatchObject({ version: 3, entries: [{ result_id: 'hdl', value: '50' }], submit: true });
  await until(() => (container.querySelector('output[aria-label="LDL Cholesterol"]')?.textContent === '150' ? true : null));
  expect(container.querySelector('.flag-high')?.textContent).toBe('H');
});

it('shows a refused amendment beside the row it names and moves the focus there', async () => {
  const refusal = 'Lipid Profile \u2192 LDL Cholesterol: ERR: division by zero';
  const done = sheet(5, '200', '50', '150');
  done.order.status = 'completed';
  await mount({ order_detail: () => done, save_results: () => Promise.reject({ code: 'validation', message: refusal }) });
  await type(await until(() => box('HDL Cholesterol')), '0');
  const reasonLabel = await until(() => [...container.querySelectorAll('label')].find((l) => l.textContent === 'Reason for the change'));
  await type(container.querySelector<HTMLInputElement>(`#${CSS.escape(reasonLabel.htmlFor)}`)!, 'HDL re-run');
  await press(box('HDL Cholesterol')!, 's', true);
  const shown = await until(() => container.querySelector('.row-problem [role="alert"]'));
  expect(shown.textContent).toBe(refusal);
  const ldl = container.querySelector<HTMLElement>('output[aria-label="LDL Cholesterol"]')!;
  expect(ldl.closest('tr')!.nextElementSibling).toBe(shown.closest('tr'));
  expect(ldl.getAttribute('aria-invalid')).toBe('true');
  expect(document.activeElement).toBe(ldl);
});
