// Browser test of the result sheet as values are typed: each row's range
// from the start, flags and delta alerts before saving (and the same after),
// calculated values and why one is missing, numeric results holding text,
// and the message bar's problems with the focus on the first box at fault.
// Photographs the sheet mid-typing, its notes, its question and its problems
// at both window sizes when given a folder.
//
//   node tests/browser/result_sheet.mjs <path of dunmara-veyl> [screenshot folder]
import { bridge, expectFocused, expectText, photograph, runCases, startProgram, tempDir, TIMEOUT_MS, WINDOW_SIZES } from './harness.mjs';

const PASSWORD = 'owner pass 1';
const SHOTS = process.argv[3];
// The message bar's red (--danger).
const DANGER = 'rgb(164, 38, 44)';

const band = (low, high, criticalLow = null, criticalHigh = null) => ({
  sex: null,
  age_min_days: 0,
  age_max_days: null,
  low,
  high,
  critical_low: criticalLow,
  critical_high: criticalHigh,
  display_text: null,
});
const numeric = (name, decimals, extra) => ({ name, unit: 'u', result_kind: { kind: 'numeric', decimals }, normal_text: '', remarks: '', ranges: [], ...extra });

// One lab for every case: Test 25 with a delta-checked P1, a P2, the
// calculated P3 = P1 / P2, a choice P4 and a P5 with a normal text; the
// patient's earlier order holds P1 = 15, released.
let shared = null;
async function lab() {
  if (shared) return shared;
  const { url } = await startProgram(tempDir('result-sheet'));
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  const settings = await bridge(url, 'get_settings', { token });
  await bridge(url, 'save_settings', { token, settings: { ...settings, require_verification: false } });
  const testId = await bridge(url, 'save_test', {
    token,
    input: {
      test: { code: 'T25', name: 'Test 25', category: 'Biochemistry', sample_type: 'Serum', method: '', price: 10000, gst_rate_bp: 0, tat_minutes: 60, sort_order: 0, active: true },
      parameters: [
        numeric('P1', 1, { ranges: [band(10, 20, 5, 30)], delta_pct: 20 }),
        numeric('P2', 0, { ranges: [band(1, 10)] }),
        numeric('P3', 2, { ranges: [band(0, 5)], formula: '{P1} / {P2}' }),
        { name: 'P4', unit: '', result_kind: { kind: 'choice', options: ['Negative', 'Positive'], normal: ['Negative'] }, normal_text: '', remarks: '', ranges: [] },
        numeric('P5', 0, { ranges: [band(null, 40)], normal_text: 'Up to 40' }),
      ],
    },
  });
  const patient = await bridge(url, 'save_patient', {
    token,
    id: null,
    input: { name: 'Ravi Kumar', sex: 'male', age: { years: 40, months: 0, days: 0 }, phone: '', address: '' },
  });
  const newOrder = async () => {
    const booked = await bridge(url, 'create_order', {
      token,
      input: { patient_id: patient.id, department: '', notes: '', items: [{ kind: 'test', id: testId }], discount: 0 },
    });
    return bridge(url, 'start_testing', { token, id: booked.order.id, version: booked.order.version });
  };
  const rowsOf = (detail) => Object.fromEntries(detail.tests[0].results.map((r) => [r.name, r]));
  const save = (detail, values, extra = {}) => {
    const rows = rowsOf(detail);
    return bridge(url, 'save_results', {
      token,
      input: {
        order_id: detail.order.id,
        version: detail.order.version,
        entries: Object.entries(values).map(([name, value]) => ({ result_id: rows[name].id, value })),
        overrides: [],
        tests: [],
        technician_note: '',
        amendment_reason: null,
        submit: false,
        ...extra,
      },
    });
  };
  await save(await newOrder(), { P1: '15', P2: '5', P4: 'Negative', P5: '10' }, { submit: true });
  shared = { url, token, newOrder, save, rowsOf, detail: (id) => bridge(url, 'order_detail', { token, id }) };
  return shared;
}

async function openSheet(context, url, orderNo) {
  const page = await context.newPage();
  await page.setViewportSize(WINDOW_SIZES[0]);
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  const scan = page.getByLabel('Scan or type an order or tube number');
  await scan.fill(orderNo, { timeout: TIMEOUT_MS });
  await scan.press('Enter');
  await page.getByRole('button', { name: 'Enter results' }).click({ timeout: TIMEOUT_MS });
  await page.getByRole('heading', { level: 1 }).filter({ hasText: `Results · Order ${orderNo}` }).waitFor({ timeout: TIMEOUT_MS });
  const row = (name) => page.getByRole('row').filter({ has: page.getByRole('rowheader', { name, exact: true }) });
  return {
    page,
    row,
    value: (name) => page.getByRole('textbox', { name, exact: true }),
    output: (name) => page.locator(`output[aria-label="${name}"]`),
    range: (name) => row(name).locator('td.range'),
    flag: (name) => row(name).locator('td').nth(3),
    note: (name) => row(name).locator('.value-note'),
  };
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('each row shows its range from the start and its flag as the value is typed, as the save judges it', async (context) => {
  const { url, newOrder, save, rowsOf, detail } = await lab();
  // This order's own range for P2, stored before the sheet opens.
  const order = await newOrder();
  await save(order, {}, { overrides: [{ result_id: rowsOf(order).P2.id, unit: null, reference: { low: 2, high: 8, text: null } }] });
  const s = await openSheet(context, url, order.order.order_no);

  await expectText(s.range('P1'), '10.0 - 20.0');
  await expectText(s.range('P2'), '2 - 8');
  await expectText(s.range('P3'), '0.00 - 5.00');
  await expectText(s.range('P5'), 'Up to 40');

  // Flags while typing, nothing saved: the previous P1 was 15, delta 20 %.
  const typed = [
    ['25', 'HΔ'],
    ['31', 'HHΔ'],
    ['4', 'LLΔ'],
    ['13', ''],
    ['25', 'HΔ'],
  ];
  for (const [value, shown] of typed) {
    await s.value('P1').fill(value);
    await expectText(s.flag('P1'), shown);
  }
  await s.value('P2').fill('9');
  await expectText(s.flag('P2'), 'H');
  await s.page.getByRole('combobox', { name: 'P4', exact: true }).selectOption('Positive');
  await expectText(s.flag('P4'), 'A');
  await s.value('P5').fill('50');
  await expectText(s.flag('P5'), 'H');
  await expectText(s.range('P5'), 'Up to 40');
  await expectText(s.output('P3'), '2.78');
  await expectText(s.flag('P3'), '');
  await expectText(s.page.locator('.action-bar').getByRole('status'), 'Unsaved changes');
  await photograph(s.page, SHOTS, 'result-sheet-typing');

  // Saved, the program stores what the sheet showed.
  await s.page.keyboard.press('Control+s');
  await s.page.getByRole('status').filter({ hasText: 'Saved.' }).waitFor({ timeout: TIMEOUT_MS });
  const stored = rowsOf(await detail(order.order.id));
  const want = { P1: ['high', true, '10.0 - 20.0'], P2: ['high', false, '2 - 8'], P3: ['normal', false, '0.00 - 5.00'], P4: ['abnormal', false, ''], P5: ['high', false, 'Up to 40'] };
  for (const [name, [flag, delta, range]] of Object.entries(want)) {
    const r = stored[name];
    if (r.flag !== flag || r.delta_alert !== delta || r.range_text !== range) {
      throw new Error(`${name} stored ${r.flag} ${r.delta_alert} ${JSON.stringify(r.range_text)}`);
    }
  }
  await expectText(s.flag('P1'), 'HΔ');
  await expectText(s.output('P3'), '2.78');
  await s.page.close();
});

test('a calculated row shows its value as its inputs are typed, or why it has none', async (context) => {
  const { url, newOrder, rowsOf, detail } = await lab();
  const order = await newOrder();
  const s = await openSheet(context, url, order.order.order_no);
  await expectText(s.note('P3'), 'P1 has no value yet');
  await s.value('P1').fill('12');
  await expectText(s.note('P3'), 'P2 has no value yet');
  await s.value('P2').fill('<5');
  await expectText(s.note('P3'), 'P2 is not a number');
  await expectText(s.output('P3'), '');
  await photograph(s.page, SHOTS, 'result-sheet-calculated');
  await s.value('P2').fill('4');
  await expectText(s.output('P3'), '3.00');
  if ((await s.note('P3').count()) !== 0) throw new Error('a note stays beside a calculated value');
  await s.value('P1').fill('24');
  await expectText(s.output('P3'), '6.00');
  await expectText(s.flag('P3'), 'H');
  await s.value('P2').fill('0');
  await expectText(s.output('P3'), 'ERR: division by zero');
  await s.page.keyboard.press('Control+s');
  await s.page.getByRole('status').filter({ hasText: 'Saved.' }).waitFor({ timeout: TIMEOUT_MS });
  if (rowsOf(await detail(order.order.id)).P3.value !== 'ERR: division by zero') throw new Error('the program worked out another value');
  await s.value('P2').fill('4');
  await expectText(s.output('P3'), '6.00');
  await s.page.keyboard.press('Control+s');
  await s.page.getByRole('status').filter({ hasText: 'Saved.' }).waitFor({ timeout: TIMEOUT_MS });
  const p3 = rowsOf(await detail(order.order.id)).P3;
  if (p3.value !== '6.00' || p3.flag !== 'high') throw new Error(`the program stored ${p3.value} ${p3.flag}`);
  await s.page.close();
});

test('numeric results holding text say they get no flag, and Submit names them first', async (context) => {
  const { url, newOrder, rowsOf, detail } = await lab();
  const order = await newOrder();
  const s = await openSheet(context, url, order.order.order_no);
  await s.value('P1').fill('Hemolysed');
  await expectText(s.note('P1'), 'not a number: no flag');
  await expectText(s.flag('P1'), '');
  await s.value('P2').fill(' <5 ');
  await expectText(s.note('P2'), 'not a number: no flag');
  await s.page.getByRole('combobox', { name: 'P4', exact: true }).selectOption('Negative');
  await s.value('P5').fill('20');
  if ((await s.note('P5').count()) !== 0) throw new Error('a number is marked as text');

  await s.page.getByRole('button', { name: 'Submit', exact: true }).click();
  const dialog = s.page.getByRole('alertdialog', { name: 'Submit results that are not numbers?' });
  await dialog.waitFor({ timeout: TIMEOUT_MS });
  const listed = await dialog.locator('li').allTextContents();
  if (JSON.stringify(listed) !== JSON.stringify(['Test 25 → P1: Hemolysed', 'Test 25 → P2: <5'])) throw new Error(`listed ${JSON.stringify(listed)}`);
  await expectFocused(dialog.getByRole('button', { name: 'Go back' }), 'Go back');
  await photograph(s.page, SHOTS, 'result-sheet-text-values');
  await s.page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'hidden' });
  if ((await detail(order.order.id)).order.version !== order.order.version) throw new Error('Go back sent the sheet');

  await s.value('P5').press('Control+Enter');
  await dialog.waitFor({ timeout: TIMEOUT_MS });
  await dialog.getByRole('button', { name: 'Submit', exact: true }).click();
  await s.page.getByRole('status').filter({ hasText: 'Submitted — the report is ready.' }).waitFor({ timeout: TIMEOUT_MS });
  const stored = rowsOf(await detail(order.order.id));
  if (stored.P1.value !== 'Hemolysed' || stored.P1.flag !== 'none' || stored.P2.value !== '<5') {
    throw new Error(`stored ${stored.P1.value} ${stored.P1.flag} ${stored.P2.value}`);
  }
  await s.page.close();
});

test('the message bar shows errors as errors, lists every problem before sending, and focuses the first box', async (context) => {
  const { url, newOrder, detail } = await lab();
  const order = await newOrder();
  const s = await openSheet(context, url, order.order.order_no);
  const bar = s.page.locator('.action-bar');

  // Submit with three results missing: all three listed, nothing sent.
  await s.value('P1').fill('12');
  await s.page.keyboard.press('Control+Enter');
  const alert = bar.getByRole('alert');
  await alert.waitFor({ timeout: TIMEOUT_MS });
  const listed = await alert.locator('li').allTextContents();
  const missing = ['P2', 'P4', 'P5'].map((p) => `Test 25 → ${p} has no result yet (enter it or skip the test)`);
  if (JSON.stringify(listed) !== JSON.stringify(missing)) throw new Error(`listed ${JSON.stringify(listed)}`);
  if ((await alert.evaluate((el) => getComputedStyle(el).color)) !== DANGER) throw new Error('the problems are not shown as an error');
  await expectFocused(s.value('P2'), 'P2, the first box at fault');
  await photograph(s.page, SHOTS, 'result-sheet-problems');
  if ((await s.row('P4').locator('xpath=following-sibling::tr[1]').getByRole('alert').textContent()) !== missing[1]) {
    throw new Error('P4 does not show its problem');
  }
  if ((await detail(order.order.id)).order.version !== order.order.version) throw new Error('the sheet sent with problems');
  // A list item takes the focus to its box.
  await alert.getByRole('button', { name: missing[2] }).click();
  await expectFocused(s.value('P5'), 'P5 from the list');

  // A range the page can judge wrong opens its override on the Low box.
  await s.value('P2').fill('4');
  await s.page.getByRole('combobox', { name: 'P4', exact: true }).selectOption('Negative');
  await s.value('P5').fill('20');
  await s.page.getByRole('button', { name: 'Override unit or range of P2' }).click();
  const override = s.page.locator('.override-line');
  await override.getByLabel('Low').fill('9');
  await override.getByLabel('High').fill('3');
  await s.page.getByRole('button', { name: 'Save', exact: true }).click();
  await expectText(bar.getByRole('alert'), 'P2: reference low is above high');
  await expectFocused(override.getByLabel('Low'), 'the Low box of P2');
  await override.getByLabel('Low').fill('1');
  await expectText(s.range('P2'), 'New range — save to apply');

  // The program's own answer, which the page does not check, is an error too.
  await s.value('P1').fill('1'.repeat(501));
  await s.page.getByRole('button', { name: 'Save', exact: true }).click();
  const answered = bar.getByRole('alert');
  await expectText(answered, 'P1: Result is too long');
  if ((await answered.evaluate((el) => getComputedStyle(el).color)) !== DANGER) throw new Error('the answer is not shown as an error');
  await expectFocused(s.value('P1'), 'P1, which the program refused');
  await s.page.close();
});

await runCases(cases);
