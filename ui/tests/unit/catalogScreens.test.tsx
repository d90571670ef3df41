import { QueryClientProvider } from '@tanstack/react-query';
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { makeQueryClient } from '../../src/app/queryClient';
import { SessionContext } from '../../src/app/SessionContext';
import type { SessionState } from '../../src/app/session';
import { setTransport } from '../../src/bridge/invoke';
import { PriceListScreen } from '../../src/screens/catalog/PriceListScreen';
import { TestsSection } from '../../src/screens/catalog/TestsSection';
import { FORMULA_CHECK_DELAY_MS } from '../../src/screens/catalog/useFormulaCheck';
import type { CatalogParameter, CatalogTest } from '../../src/generated/api';
import { inRouter } from './inRouter';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const numeric = (id: string, position: number, name: string, formula: string | null = null): CatalogParameter => ({
  id,
  position,
  name,
  code: null,
  unit: '',
  result_kind: { kind: 'numeric', decimals: 1 },
  normal_text: '',
  formula,
  remarks: '',
  delta_pct: null,
  ranges: [],
});

const test = (over: Partial<CatalogTest>): CatalogTest => ({
  id: '0190a5b2-0000-7000-8000-000000000001',
  version: 1,
  code: 'CBC',
  name: 'Complete Blood Count',
  category: 'Haematology',
  sample_type: 'EDTA Blood',
  method: '',
  price: 35000,
  gst_rate_bp: 0,
  tat_minutes: 60,
  sort_order: 0,
  active: true,
  parameters: [numeric('p1', 0, 'Haemoglobin'), numeric('p2', 1, 'PCV'), numeric('p3', 2, 'MCHC', '{Haemoglobin} * 100 / {PCV}')],
  ...over,
});

interface Call {
  command: string;
  args: Record<string, unknown>;
}
let calls: Call[];
let container: HTMLElement;
let root: Root;

const admin: SessionState = { session: { token: 'tok', permissions: ['catalog_write', 'settings_manage'] }, locked: false };

async function wait(ms: number) {
  await act(() => new Promise((resolve) => setTimeout(resolve, ms)));
}

// Waits until the page shows what the test expects (the formula check waits
// for the typing to pause, then asks the back end).
async function until(shown: () => boolean) {
  for (let waited = 0; !shown(); waited += 20) {
    if (waited > 2000 + FORMULA_CHECK_DELAY_MS) throw new Error('not shown in time');
    await wait(20);
  }
}

async function mount(node: ReactNode, answers: Record<string, (args: Record<string, unknown>) => unknown>, state = admin) {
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
  const client = makeQueryClient(() => undefined);
  await act(async () =>
    root.render(
      <QueryClientProvider client={client}>
        <SessionContext.Provider value={{ state, dispatch: () => undefined }}>{inRouter(node).element}</SessionContext.Provider>
      </QueryClientProvider>,
    ),
  );
  await wait(10);
}

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  setTransport(null);
});

function button(name: string): HTMLButtonElement {
  const b = [...container.querySelectorAll('button')].find((x) => x.textContent === name || x.getAttribute('aria-label') === name);
  if (!b) throw new Error(`no button ${name}`);
  return b;
}
function fieldIn(scope: Element, label: string): HTMLInputElement {
  const l = [...scope.querySelectorAll('label')].find((x) => x.textContent === label);
  if (!l) throw new Error(`no field ${label}`);
  return document.getElementById(l.htmlFor) as HTMLInputElement;
}
function parameter(n: number): HTMLFieldSetElement {
  const f = [...container.querySelectorAll('fieldset')].find((x) => x.querySelector('legend')?.textContent === `Parameter ${n}`);
  if (!f) throw new Error(`no parameter ${n}`);
  return f;
}
async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
async function click(b: HTMLElement) {
  await act(async () => b.click());
  await wait(10);
}
const checkNote = (scope: Element) => scope.querySelector('[aria-label="Formula check"]')?.textContent;

describe('tests editor', () => {
  it('checks a formula against the parameters on screen as the user types, then saves the test', async () => {
    let listed = [test({})];
    await mount(<TestsSection />, {
      list_tests: () => listed,
      check_formula: (args) =>
        String(args.formula).includes('{RBC}')
          ? { ok: false, message: 'Unknown parameter {RBC} — use names from this test', uses: [] }
          : { ok: true, message: 'Valid · uses Haemoglobin, PCV', uses: ['Haemoglobin', 'PCV'] },
      save_test: () => {
        listed = [test({ version: 2, name: 'Blood count' })];
        return listed[0].id;
      },
    });
    await click(button('Edit Complete Blood Count'));
    const mchc = parameter(3);
    const formula = fieldIn(mchc, 'Formula');
    expect(formula.value).toBe('{Haemoglobin} * 100 / {PCV}');
    await until(() => checkNote(mchc) === 'Valid · uses Haemoglobin, PCV');

    // Typing asks again once the typing pauses; a rename of a sibling is seen too.
    await type(fieldIn(parameter(2), 'Name'), ' Hct ');
    await type(formula, '{Haemoglobin} * 10 / {RBC}');
    expect(checkNote(mchc)).toBe('Checking…');
    await until(() => checkNote(mchc) === 'Unknown parameter {RBC} — use names from this test');
    const checks = calls.filter((c) => c.command === 'check_formula');
    expect(checks.at(-1)?.args).toEqual({
      token: 'tok',
      formula: '{Haemoglobin} * 10 / {RBC}',
      own_name: 'MCHC',
      siblings: ['Haemoglobin', 'Hct', 'MCHC'],
    });
    // The keystrokes in between were not each sent.
    expect(checks.length).toBe(2);

    await type(formula, '');
    expect(checkNote(mchc)).toBe('Blank: entered by hand, not calculated');
    await type(fieldIn(container, 'Test name'), 'Blood count');
    await click(button('Save test'));
    await wait(10);
    const saved = calls.find((c) => c.command === 'save_test');
    expect(saved?.args.input).toMatchObject({
      id: '0190a5b2-0000-7000-8000-000000000001',
      version: 1,
      test: { name: 'Blood count', price: 35000 },
    });
    const sent = (saved?.args.input as { parameters: { id: string; name: string; formula: string | null }[] }).parameters;
    expect(sent.map((p) => [p.id, p.name, p.formula])).toEqual([
      ['p1', 'Haemoglobin', null],
      ['p2', ' Hct ', null],
      ['p3', 'MCHC', null],
    ]);
    // Back at the list, refreshed, with a note of what was saved.
    expect(container.querySelector('[role="status"]')?.textContent).toBe('Saved Blood count');
    expect(container.textContent).toContain('Blood count');
  });

  it('shows the back end refusal of a save and stays in the editor, beside the box it is about', async () => {
    const refusals = ['record was changed by someone else; reload and try again', 'This code or number is already in use'];
    await mount(<TestsSection />, {
      list_tests: () => [test({})],
      check_formula: () => ({ ok: true, message: 'Valid', uses: [] }),
      save_test: () => {
        throw { code: 'validation', message: refusals.shift() };
      },
    });
    await click(button('Edit Complete Blood Count'));
    await click(button('Save test'));
    await wait(10);
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('record was changed by someone else; reload and try again');
    expect(button('Save test')).toBeTruthy();

    await click(button('Save test'));
    await wait(30);
    const code = container.querySelector<HTMLInputElement>('[aria-invalid="true"]');
    expect(code?.value).toBe('CBC');
    expect(document.activeElement).toBe(code);
    expect(document.getElementById(code!.getAttribute('aria-describedby')!)?.textContent).toBe('This code or number is already in use');
  });

  it('offers the starter catalogue while the catalogue is empty', async () => {
    let listed: CatalogTest[] = [];
    await mount(<TestsSection />, {
      list_tests: () => listed,
      seed_catalog: () => {
        listed = [test({})];
        return 17;
      },
    });
    await click(button('Load starter catalogue'));
    await wait(10);
    expect(container.querySelector('[role="status"]')?.textContent).toBe('Starter catalogue loaded: 17 tests and their packages.');
    expect(() => button('Load starter catalogue')).toThrow();
    expect(container.textContent).toContain('Complete Blood Count');
  });

  it('shows a user without catalog_write the tests without editing', async () => {
    await mount(<TestsSection />, { list_tests: () => [test({})] }, { session: { token: 'tok', permissions: ['settings_manage'] }, locked: false });
    expect(container.textContent).toContain('Complete Blood Count');
    expect(() => button('New test')).toThrow();
    expect(() => button('Edit Complete Blood Count')).toThrow();
    expect(button('Export CSV')).toBeTruthy();
  });
});

describe('price list', () => {
  it('lists active tests by section and active packages, names as text', async () => {
    await mount(<PriceListScreen />, {
      list_tests: () => [
        test({ id: 't1', category: 'Biochemistry', code: 'FBS', name: '<b>Glucose</b> Fasting', price: 8000, gst_rate_bp: 500 }),
        test({ id: 't2', category: 'Biochemistry', code: 'OLD', name: 'Retired test', active: false }),
        test({ id: 't3' }),
      ],
      list_packages: () => [
        { id: 'k1', version: 1, code: 'DIAB', name: 'Diabetes Care', price: 99900, gst_rate_bp: 0, active: true, test_ids: ['t1', 't3'] },
        { id: 'k2', version: 1, code: 'GONE', name: 'Old package', price: 100, gst_rate_bp: 0, active: false, test_ids: ['t1'] },
      ],
    });
    const rows = [...container.querySelectorAll('tr')].map((r) => [...r.children].map((c) => c.textContent));
    expect(rows).toEqual([
      ['Code', 'Test', 'Sample', 'TAT', 'GST %', 'Price (₹)'],
      ['Biochemistry'],
      ['FBS', '<b>Glucose</b> Fasting', 'EDTA Blood', '1 h', '5', '₹80.00'],
      ['Haematology'],
      ['CBC', 'Complete Blood Count', 'EDTA Blood', '1 h', '0', '₹350.00'],
      ['Code', 'Package', 'Tests', 'GST %', 'Price (₹)'],
      ['DIAB', 'Diabetes Care', '<b>Glucose</b> Fasting, Complete Blood Count', '0', '₹999.00'],
    ]);
    expect(container.querySelector('b')).toBeNull();
  });
});
