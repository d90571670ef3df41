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
import { bridge, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const PASSWORD = 'owner pass 1';
const SHOTS = process.argv[3];
const SIZES = [
  { width: 1320, height: 840 },
  { width: 1024, height: 680 },
];

async function photograph(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(SHOTS, `${name}-${size.width}x${size.height}.png`) });
    const wide = await page.evaluate(() => {
      const main = document.querySelector('.app-main');
      return main ? main.scrollWidth > main.clientWidth : false;
    });
    if (wide) throw new Error(`${name} scrolls sideways at ${size.width}×${size.height}`);
  }
  await page.setViewportSize(SIZES[0]);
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

  // Every chart draws its SVG; the daily one spans the 30 days.
  for (const title of ['Orders, billed and collected by day', 'Payment modes', 'Top tests', 'Top referrers', 'Ages', 'Sex']) {
    await page.getByRole('region', { name: title }).locator('svg.recharts-surface').first().waitFor({ timeout: TIMEOUT_MS });
  }
  const heat = page.getByRole('grid', { name: 'Orders by weekday and hour' });
  if ((await heat.getByRole('gridcell').count()) !== 7 * 24) throw new Error('the heat map is not 7 × 24');
  await page.getByRole('region', { name: 'Cancellation reasons' }).getByRole('cell', { name: 'Duplicate' }).waitFor();

  // The refund listed, its reason as text.
  const refunds = page.getByRole('region', { name: 'Refunds' });
  await refunds.getByRole('cell', { name: 'O-REFUND-1' }).waitFor({ timeout: TIMEOUT_MS });
  await refunds.getByRole('cell', { name: '<i>Overcharged</i>' }).waitFor();
  if ((await page.locator('.analytics i').count()) !== 0) throw new Error('a stored text became markup');
  // The referrer's name as text in the referrer picker and chart.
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

await runCases(cases);
