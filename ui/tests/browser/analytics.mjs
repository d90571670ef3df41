// Browser test of the analytics dashboard: three orders booked over the
// bridge (one paid, one cancelled), then the screen applied to today: its key
// figures, the daily chart, the heat map and the other charts drawn, and the
// refund list. Until refunds can be taken over the bridge, the one refund
// is added to the dashboard's reply on its way to the page.
// Photographs the screen at both window sizes when given a folder.
//
//   node tests/browser/analytics.mjs <path of dunmara-veyl> [screenshot folder]
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const PASSWORD = 'owner pass 1';
const SHOTS = process.argv[3];
const SIZES = [
  { width: 1320, height: 840 },
  { width: 1024, height: 680 },
];

// `show`, when given, is brought to the top of the screen at each size.
async function photograph(page, name, show = null) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.waitForTimeout(300);
    if (show) await show.evaluate((element) => element.scrollIntoView({ block: 'start' }));
    await page.screenshot({ path: join(SHOTS, `${name}-${size.width}x${size.height}.png`) });
    const wide = await page.evaluate(() => {
      const main = document.querySelector('.app-main');
      return main ? main.scrollWidth > main.clientWidth : false;
    });
    if (wide) throw new Error(`${name} scrolls sideways at ${size.width}×${size.height}`);
  }
  await page.setViewportSize(SIZES[0]);
}

// Radix tabs answer the pointer going down; a click does that.
async function openTab(page, name) {
  const tab = page.getByRole('tab', { name, exact: true });
  await tab.click();
  await page.waitForFunction((el) => el.getAttribute('data-state') === 'active', await tab.elementHandle());
}

// Each section photographed at both sizes, named by its tab.
async function photographTab(page, tab) {
  await photograph(page, `analytics-${tab.toLowerCase().replaceAll(' ', '-')}`, page.getByRole('tablist', { name: 'Dashboard sections' }));
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('the dashboard of today: figures, charts, heat map and refunds', async (context) => {
  const { url } = await startProgram(tempDir('analytics'));
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  const testId = await bridge(url, 'save_test', {
    token,
    input: {
      test: { code: 'GLU', name: 'Blood sugar', category: 'Biochemistry', sample_type: 'Serum', method: '', price: 15000, gst_rate_bp: 0, tat_minutes: 60, sort_order: 0, active: true },
      parameters: [{ name: 'Glucose', unit: 'mg/dL', result_kind: { kind: 'numeric', decimals: 1 }, normal_text: '', remarks: '', ranges: [] }],
    },
  });
  const referrer = await bridge(url, 'save_referrer', { token, id: null, name: 'Dr <b>Iyer</b>', phone: '', active: true });
  const patient = async (name, sex, years) =>
    (await bridge(url, 'save_patient', {
      token, id: null,
      input: { name, sex, age: { years, months: 0, days: 0 }, phone: '', address: '' },
    })).id;
  const book = (patientId, referrerId, payment) =>
    bridge(url, 'create_order', {
      token,
      input: { patient_id: patientId, referrer_id: referrerId, department: '', notes: '', items: [{ kind: 'test', id: testId }], discount: 0, payment },
    });
  await book(await patient('Asha Verma', 'female', 34), referrer, { amount: 15000, mode: 'upi', reference: '' });
  await book(await patient('Vikram Rao', 'male', 67), null, null);
  const cancelled = await book(await patient('Meena Das', 'female', 8), null, null);
  await bridge(url, 'cancel_order', { token, id: cancelled.order.id, version: cancelled.order.version, reason: 'Duplicate' });

  const page = await context.newPage();
  await page.setViewportSize(SIZES[0]);
  // The refund: added to the real reply, with a stored text that must stay text.
  await page.route('**/ipc/analytics', async (route) => {
    const response = await route.fetch();
    const body = await response.json();
    body.exceptions.refunds = 1;
    body.exceptions.refund_amount = 5000;
    body.exceptions.refund_reasons = [{ reason: '<i>Overcharged</i>', count: 1, amount: 5000 }];
    body.exceptions.refund_list = [
      { at: Date.now(), order_id: 'x', order_no: 'O-REFUND-1', patient: 'Asha Verma', reason: '<i>Overcharged</i>', by: 'Dr Rao', amount: 5000, still_due: 0 },
    ];
    await route.fulfill({ response, json: body });
  });
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.getByRole('button', { name: 'Analytics', exact: true }).click({ timeout: TIMEOUT_MS });
  await page.getByRole('heading', { name: 'Analytics' }).waitFor({ timeout: TIMEOUT_MS });

  const figures = page.getByLabel('Key figures');
  await figures.waitFor({ timeout: TIMEOUT_MS });
  const orders = figures.locator('.kpi-card').filter({ hasText: 'Orders' }).locator('.kpi-value');
  if ((await orders.textContent()) !== '2') throw new Error(`orders ${await orders.textContent()}`);
  const billed = figures.locator('.kpi-card').filter({ hasText: 'Billed' }).locator('.kpi-value');
  if ((await billed.textContent()) !== '₹300.00') throw new Error(`billed ${await billed.textContent()}`);

  // Every chart draws its SVG, each in its section; the daily one spans the 30 days.
  for (const [tab, titles] of [
    ['Sales', ['Orders, tests, billed and collected by day', 'Payment modes']],
    ['Tests and packages', ['Top tests']],
    ['Doctors', ['Top referrers']],
    ['Patients', ['Ages', 'Sex']],
  ]) {
    await openTab(page, tab);
    for (const title of titles) {
      await page.getByRole('region', { name: title }).locator('svg.recharts-surface').first().waitFor({ timeout: TIMEOUT_MS });
    }
  }
  await openTab(page, 'Sales');
  const heat = page.getByRole('grid', { name: 'Orders by weekday and hour' });
  if ((await heat.getByRole('gridcell').count()) !== 7 * 24) throw new Error('the heat map is not 7 × 24');
  await openTab(page, 'Exceptions');
  await page.getByRole('region', { name: 'Cancellation reasons' }).getByRole('cell', { name: 'Duplicate' }).waitFor();

  // The refund listed, its reason as text.
  const refunds = page.getByRole('region', { name: 'Refunds', exact: true });
  await refunds.getByRole('cell', { name: 'O-REFUND-1' }).waitFor({ timeout: TIMEOUT_MS });
  await refunds.getByRole('cell', { name: '<i>Overcharged</i>' }).waitFor();
  if ((await page.locator('.analytics i').count()) !== 0) throw new Error('a stored text became markup');
  // The referrer's name as text in the referrer picker and chart.
  await openTab(page, 'Doctors');
  await page.getByRole('region', { name: 'One referrer' }).getByRole('combobox').waitFor();
  if ((await page.locator('.analytics b').count()) !== 0) throw new Error('a referrer name became markup');

  // Applying another span keeps the dashboard until the new one arrives.
  await page.locator('.analytics-filters select').first().selectOption({ label: 'Self / walk-in' });
  await page.getByRole('button', { name: 'Apply' }).click();
  await page.waitForFunction(
    () => document.querySelector('.kpi-card .kpi-value')?.textContent === '1',
    null,
    { timeout: TIMEOUT_MS },
  );
  await page.locator('.analytics-filters select').first().selectOption({ label: 'All referrers' });
  await page.getByRole('button', { name: 'Apply' }).click();
  await page.waitForFunction(() => document.querySelector('.kpi-card .kpi-value')?.textContent === '2', null, { timeout: TIMEOUT_MS });
  await photograph(page, 'analytics');
  await page.close();
});

// A lab's day with something in every block of the dashboard: orders by a
// doctor and walk-ins, a package with a discount, a refund, an unpaid
// hand-over, a cancellation, a rejected tube, a test sent out, an abnormal
// result and a rejected QC run. Every figure of the reply is looked for on
// its section, lists of orders open their orders, and each section is
// photographed at both sizes.
test('every figure of the reply in its section, with order links', async (context) => {
  const { url } = await startProgram(tempDir('analytics-all'));
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  const saveTest = (code, name, category, sampleType, price, ranges = []) =>
    bridge(url, 'save_test', {
      token,
      input: {
        test: { code, name, category, sample_type: sampleType, method: '', price, gst_rate_bp: 0, tat_minutes: 60, sort_order: 0, active: true },
        parameters: [{ name, unit: 'u', result_kind: { kind: 'numeric', decimals: 0 }, normal_text: '', remarks: '', ranges }],
      },
    });
  const glu = await saveTest('GLU', 'Blood sugar', 'Biochemistry', 'Serum', 15000, [
    { sex: null, age_min_days: 0, age_max_days: null, low: 70, high: 110, critical_low: null, critical_high: null, display_text: null },
  ]);
  const cbc = await saveTest('CBC', 'Blood count', 'Haematology', 'EDTA', 30000);
  const tsh = await saveTest('TSH', 'Thyroid', 'Hormones', 'Serum', 50000);
  const fever = await bridge(url, 'save_package', {
    token,
    id: null,
    input: { code: 'FEVER', name: 'Fever panel', price: 40000, gst_rate_bp: 0, active: true, test_ids: [glu, cbc] },
  });
  const iyer = await bridge(url, 'save_referrer', { token, id: null, name: 'Dr Iyer', phone: '', active: true });
  const patient = async (name, sex, years) =>
    (await bridge(url, 'save_patient', {
      token, id: null,
      input: { name, sex, age: { years, months: 0, days: 0 }, phone: '', address: '' },
    })).id;
  const book = async (name, sex, years, referrer, items, discount, payment) =>
    bridge(url, 'create_order', {
      token,
      input: {
        patient_id: await patient(name, sex, years), referrer_id: referrer, department: '', notes: '', items,
        discount, discount_reason: discount > 0 ? 'senior' : '', payment,
      },
    });
  const asha = await book('Asha Verma', 'female', 34, iyer, [{ kind: 'test', id: tsh }], 0, { amount: 50000, mode: 'upi', reference: '' });
  await bridge(url, 'refund', { token, order_id: asha.order.id, amount: 5000, mode: 'upi', reason: '<i>Overcharged</i>' });
  const vikram = await book('Vikram Rao', 'male', 67, null, [{ kind: 'package', id: fever }], 4000, { amount: 10000, mode: 'cash', reference: '' });
  const started = await bridge(url, 'start_testing', { token, id: vikram.order.id, version: vikram.order.version });
  await bridge(url, 'save_results', {
    token,
    input: {
      order_id: started.order.id,
      version: started.order.version,
      entries: started.tests.flatMap((t) => t.results.map((r) => ({ result_id: r.id, value: t.test_code === 'GLU' ? '250' : '13' }))),
      overrides: [], tests: [], technician_note: '', amendment_reason: null, submit: true,
    },
  });
  await bridge(url, 'mark_delivered', { token, ids: [vikram.order.id], due_reason: 'Will pay tomorrow' });
  const meena = await book('Meena Das', 'female', 8, null, [{ kind: 'test', id: glu }], 0, null);
  await bridge(url, 'cancel_order', { token, id: meena.order.id, version: meena.order.version, reason: 'Duplicate' });
  const ravi = await book('Ravi Kumar', 'male', 40, iyer, [{ kind: 'test', id: cbc }], 0, null);
  await bridge(url, 'outsource_tests', { token, order_id: ravi.order.id, order_test_ids: [ravi.tests[0].id], lab: 'Metro Labs' });
  const tube = ravi.samples[0];
  await bridge(url, 'collect_sample', { token, id: tube.id, version: tube.version, reject_reason: 'Haemolysed' });
  const parameter = (await bridge(url, 'list_tests', { token })).find((t) => t.id === glu).parameters[0].id;
  const material = await bridge(url, 'save_qc_material', {
    token, id: null, input: { parameter_id: parameter, name: 'Lyphochek', level: 'Normal', lot: '', mean: 100, sd: 10, active: true },
  });
  await bridge(url, 'add_qc_run', { token, material_id: material, value: 101, comment: '' });
  await bridge(url, 'add_qc_run', { token, material_id: material, value: 140, comment: '' });

  const page = await context.newPage();
  await page.setViewportSize(SIZES[0]);
  // No order can run late within a test: one is added to the reply, as the
  // program would send it.
  await page.route('**/ipc/analytics', async (route) => {
    const response = await route.fetch();
    const body = await response.json();
    body.operations.overdue = [{ order_id: ravi.order.id, order_no: ravi.order.order_no, patient_name: 'Ravi Kumar', minutes_late: 125 }];
    await route.fulfill({ response, json: body });
  });
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('button', { name: 'Analytics', exact: true }).click({ timeout: TIMEOUT_MS });
  const figures = page.getByLabel('Key figures');
  await figures.waitFor({ timeout: TIMEOUT_MS });

  const card = (label) => figures.locator('.kpi-card').filter({ has: page.locator('.kpi-label', { hasText: new RegExp(`^${label}$`) }) });
  for (const [label, value] of [
    ['Orders', '3'], ['Cancelled', '1'], ['Patients', '3 (3 new)'], ['Tests', '4'], ['Gross', '₹1,200.00'], ['Discount', '₹40.00'],
    ['Billed', '₹1,160.00'], ['Collected', '₹550.00'], ['Due', '₹610.00'], ['Refunds', '₹50.00'],
  ]) {
    await expectText(card(label).locator('.kpi-value'), value);
  }
  await expectText(card('Billed').locator('.kpi-change'), 'Before: ₹0.00 · new');
  await photographTab(page, 'Sales');

  // A figure as a section shows it: a term and its value.
  const figure = (term) => page.locator('.figures div').filter({ has: page.locator('dt', { hasText: new RegExp(`^${term}$`) }) }).locator('dd');
  const row = (region, text) => page.getByRole('region', { name: region, exact: true }).locator('tbody tr').filter({ hasText: text });
  const cells = async (locator) => (await locator.locator('td').allTextContents()).map((t) => t.trim());
  // null: any value (times that depend on how fast the test ran).
  const expectCells = async (locator, wanted) => {
    const shown = await cells(locator);
    if (shown.length !== wanted.length || wanted.some((w, i) => w !== null && w !== shown[i])) {
      throw new Error(`shown ${JSON.stringify(shown)}, wanted ${JSON.stringify(wanted)}`);
    }
  };

  await expectCells(row('Payments by mode', 'UPI'), ['UPI', '2', '₹450.00']);
  await expectCells(row('Payments by mode', 'Cash'), ['Cash', '1', '₹100.00']);

  await openTab(page, 'Tests and packages');
  await expectCells(row('Tests done', 'Blood sugar'), ['Blood sugarGLU · Biochemistry · Serum', '1', '₹0.00', null, '100%', '11 abnormal0 critical']);
  await expectCells(row('Tests done', 'Blood count'), ['Blood countCBC · Haematology · EDTA', '2', '₹300.00', null, '100%', '10 abnormal0 critical']);
  await expectCells(row('Packages', 'Fever panel'), ['Fever panel', '1', '₹400.00']);
  await photographTab(page, 'Tests and packages');

  await openTab(page, 'Doctors');
  await expectCells(row('Referring doctors', 'Dr Iyer'), ['Dr Iyer', '2', '2', '2', '₹800.00', '₹450.00', '₹350.00']);
  await expectCells(row('Referring doctors', 'Self / walk-in'), ['Self / walk-in', '1', '1', '2', '₹360.00', '₹100.00', '₹260.00']);
  const one = page.getByRole('region', { name: 'One referrer' });
  await one.getByLabel('Referrer').selectOption({ label: 'Self / walk-in' });
  await expectText(figure('Gross'), '₹400.00');
  await expectText(figure('Discount'), '₹40.00');
  await expectText(figure('Due'), '₹260.00');
  await expectCells(one.locator('tbody tr').filter({ hasText: 'Blood sugar' }), ['Blood sugarBiochemistry · Serum', '1', '1', '₹0.00']);
  await page.getByRole('region', { name: 'Self / walk-in: orders and billed by day' }).locator('svg.recharts-surface').first().waitFor();
  await photographTab(page, 'Doctors');

  await openTab(page, 'Patients');
  await expectText(figure('Average bill'), '₹386.67');
  await expectCells(row('Age groups', '60+'), ['60+', '1']);
  await expectCells(row('Age groups', '18–40'), ['18–40', '2']);
  await page.getByRole('region', { name: 'Sex' }).getByText('Male (2)').waitFor();
  await photographTab(page, 'Patients');

  await openTab(page, 'Quality');
  for (const [term, value] of [
    ['Samples', '5'], ['Samples rejected', '1'], ['Results', '2'], ['Abnormal', '1'], ['Critical', '0'], ['From analyzers', '0'],
    ['Amendments', '0'], ['Sent back', '0'], ['QC runs', '2'], ['QC runs rejected', '1'],
  ]) {
    await expectText(figure(term), value);
  }
  await expectCells(row('Sample rejections', 'Haemolysed'), ['Haemolysed', '1']);
  await expectCells(row('Outside labs', 'Metro Labs'), ['Metro Labs', '1', '0', '—']);
  await photographTab(page, 'Quality');

  await openTab(page, 'Operations');
  await expectText(figure('Handed over unpaid'), '1');
  await expectText(figure('Owed at those hand-overs'), '₹260.00');
  await expectCells(row('Staff', 'Dr Rao'), ['Dr Rao', '2', null]);
  await page.getByRole('region', { name: 'Why orders were cancelled' }).locator('svg.recharts-surface').first().waitFor();
  await expectCells(row('Running late now', 'Ravi Kumar'), [ravi.order.order_no, 'Ravi Kumar', '2 h 05 min']);
  await photographTab(page, 'Operations');

  await openTab(page, 'Exceptions');
  for (const [term, value] of [
    ['Orders cancelled', '1'], ['Their bills', '₹150.00'], ['Refunds', '1'], ['Refunded', '₹50.00'],
    ['Handed over unpaid', '1'], ['Owed at hand-over', '₹260.00'], ['Still owed now', '₹260.00'],
  ]) {
    await expectText(figure(term), value);
  }
  await expectCells(row('Cancellation reasons', 'Duplicate'), ['Duplicate', '1', '₹150.00']);
  await expectCells(row('Cancelled by', 'Dr Rao'), ['Dr Rao', '1', '₹150.00']);
  await expectCells(row('Refund reasons', 'Overcharged'), ['<i>Overcharged</i>', '1', '₹50.00']);
  await expectCells(row('Refunded by', 'Dr Rao'), ['Dr Rao', '1', '₹50.00']);
  await expectCells(row('Hand-over reasons', 'Will pay tomorrow'), ['Will pay tomorrow', '1', '₹260.00']);
  const cancelled = row('Cancelled orders', 'Meena Das');
  if ((await cells(cancelled)).slice(1).join('|') !== [meena.order.order_no, 'Meena Das', 'Duplicate', 'Dr Rao', '₹150.00'].join('|')) {
    throw new Error(`cancelled order shown as ${JSON.stringify(await cells(cancelled))}`);
  }
  const refunded = row('Refunds', 'Asha Verma');
  if ((await cells(refunded)).slice(1).join('|') !== [asha.order.order_no, 'Asha Verma', '<i>Overcharged</i>', 'Dr Rao', '₹50.00'].join('|')) {
    throw new Error(`refund shown as ${JSON.stringify(await cells(refunded))}`);
  }
  const unpaid = row('Unpaid hand-overs', 'Vikram Rao');
  if ((await cells(unpaid)).slice(1).join('|') !== [vikram.order.order_no, 'Vikram Rao', 'Will pay tomorrow', 'Dr Rao', '₹260.00', '₹260.00'].join('|')) {
    throw new Error(`hand-over shown as ${JSON.stringify(await cells(unpaid))}`);
  }
  if ((await page.locator('.analytics i').count()) !== 0) throw new Error('a stored text became markup');
  await photographTab(page, 'Exceptions');

  // Every list of orders opens its order.
  await unpaid.getByRole('button', { name: vikram.order.order_no }).click();
  await page.getByRole('heading', { level: 1 }).filter({ hasText: `Order ${vikram.order.order_no}` }).waitFor({ timeout: TIMEOUT_MS });
  await page.close();
});

await runCases(cases);
