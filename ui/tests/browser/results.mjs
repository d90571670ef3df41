// Browser test of results: the sheet of a Lipid Profile filled by keyboard
// and saved (the calculated rows come back from the program), submitted for
// verification, released on the Verification screen, and the report printed.
// Photographs the sheet, the verification screen and the report at both
// window sizes when given a folder.
//
//   node tests/browser/results.mjs <path of dunmara-veyl> [screenshot folder]
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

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
    await page.screenshot({ path: join(SHOTS, `${name}-${size.width}x${size.height}.png`) });
    const wide = await page.evaluate(() => {
      const main = document.querySelector('.app-main');
      return main ? main.scrollWidth > main.clientWidth : false;
    });
    if (wide) throw new Error(`${name} scrolls sideways at ${size.width}×${size.height}`);
  }
  await page.setViewportSize(SIZES[0]);
}

// The focus comes once the screen's data is drawn.
async function expectFocused(locator, what) {
  const deadline = Date.now() + TIMEOUT_MS;
  while (!(await locator.evaluate((el) => el === document.activeElement))) {
    if (Date.now() > deadline) throw new Error(`${what} has no focus`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('enter a lipid profile, submit, release and print its report', async (context) => {
  const { url } = await startProgram(tempDir('results'));
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  await bridge(url, 'seed_catalog', { token });
  const settings = await bridge(url, 'get_settings', { token });
  await bridge(url, 'save_settings', {
    token,
    settings: { ...settings, require_verification: true, signatory_name: 'Dr Meera Iyer', signatory_qualification: 'MD Pathology' },
  });
  const patient = await bridge(url, 'save_patient', {
    token,
    id: null,
    input: { name: 'Ravi Kumar', sex: 'male', age: { years: 40, months: 0, days: 0 }, phone: '', address: '' },
  });
  const patientId = typeof patient === 'string' ? patient : patient.id;
  const lipid = (await bridge(url, 'list_tests', { token })).find((t) => t.code === 'LIPID');
  const booked = await bridge(url, 'create_order', {
    token,
    input: { patient_id: patientId, department: '', notes: '', items: [{ kind: 'test', id: lipid.id }], discount: 0 },
  });
  const orderNo = booked.order.order_no;

  const page = await context.newPage();
  // The browser's print dialog is recorded instead of shown.
  await page.addInitScript(() => {
    window.__printed = 0;
    window.print = () => {
      window.__printed += 1;
    };
  });
  await page.setViewportSize(SIZES[0]);
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.getByRole('button', { name: 'Lab board', exact: true }).click({ timeout: TIMEOUT_MS });
  const scan = page.getByLabel('Scan or type an order or tube number');
  await scan.fill(orderNo);
  await scan.press('Enter');
  const heading = page.getByRole('heading', { level: 1 });
  await heading.filter({ hasText: `Order ${orderNo}` }).waitFor({ timeout: TIMEOUT_MS });

  // The sheet: Enter walks from value to value, Ctrl+S saves.
  await page.getByRole('button', { name: 'Enter results' }).click();
  await heading.filter({ hasText: `Results · Order ${orderNo}` }).waitFor({ timeout: TIMEOUT_MS });
  const first = page.getByRole('textbox', { name: 'Total Cholesterol', exact: true });
  await first.fill('200');
  await first.press('Enter');
  await page.keyboard.type('150');
  await page.keyboard.press('Enter');
  const hdl = page.getByRole('textbox', { name: 'HDL Cholesterol', exact: true });
  if (!(await hdl.evaluate((box) => box === document.activeElement))) throw new Error('Enter did not walk to HDL');
  await page.keyboard.type('50');
  await page.keyboard.press('Control+s');
  await page.getByRole('status').filter({ hasText: 'Saved.' }).waitFor({ timeout: TIMEOUT_MS });
  const ldlRow = page.getByRole('row').filter({ has: page.getByRole('rowheader', { name: 'LDL Cholesterol', exact: true }) });
  await expectText(ldlRow.locator('output'), '120');
  await expectText(ldlRow.locator('.flag'), 'H');
  await expectText(page.getByRole('row').filter({ has: page.getByRole('rowheader', { name: 'TC/HDL Ratio' }) }).locator('output'), '4.0');
  await photograph(page, 'result-entry');
  await page.keyboard.press('Control+Enter');
  await page.getByRole('status').filter({ hasText: 'Submitted for verification.' }).waitFor({ timeout: TIMEOUT_MS });

  // Verification: the badge counts it; review and release.
  await nav.getByRole('button', { name: 'Verification', exact: true }).click();
  await expectText(page.locator('h1 .mark'), '1 waiting');
  await page.getByRole('region', { name: 'Waiting orders' }).getByRole('button', { name: orderNo }).click({ timeout: TIMEOUT_MS });
  await page.getByRole('region', { name: `Review of order ${orderNo}` }).getByText('120').first().waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, 'verification');
  await page.getByRole('button', { name: 'Release', exact: true }).click();
  await page.getByRole('status').filter({ hasText: `Order ${orderNo} released.` }).waitFor({ timeout: TIMEOUT_MS });
  await expectText(page.locator('h1 .mark'), '0 waiting');

  // The report, printed through the browser's dialog in this shell.
  await nav.getByRole('button', { name: 'Lab board', exact: true }).click();
  await scan.fill(orderNo);
  await scan.press('Enter');
  await heading.filter({ hasText: `Order ${orderNo}` }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('button', { name: 'Report', exact: true }).click();
  await page.getByRole('button', { name: 'Print…' }).click({ timeout: TIMEOUT_MS });
  await page.waitForFunction(() => window.__printed === 1, null, { timeout: TIMEOUT_MS });
  const sheet = page.locator('#print-root');
  const printed = (await sheet.textContent()) ?? '';
  for (const wanted of ['Ravi Kumar', orderNo, '40 Y / Male', 'LDL Cholesterol', '120', 'Dr Meera Iyer', 'Authorised signatory', 'Verified by']) {
    if (!printed.includes(wanted)) throw new Error(`the printed report lacks ${JSON.stringify(wanted)}: ${printed}`);
  }
  await sheet.locator(`img[alt="QR code of ${orderNo}"]`).waitFor({ state: 'attached' });
  await photograph(page, 'report');

  // A second print of the same version is marked as a reprint only when the
  // lab asks for it; version 1 stays reachable from the list.
  await page.getByLabel('Copy to print').selectOption('v1');
  await page.getByRole('button', { name: 'Print…' }).click();
  await page.waitForFunction(() => window.__printed === 2, null, { timeout: TIMEOUT_MS });
  await sheet.getByText('Report version 1').waitFor({ state: 'attached' });
});

// Values typed by keyboard: the sheet starts on the first empty value, Tab
// walks the values alone, and the override of a value is opened with Alt+O.
test('the sheet starts on the first empty value; Tab walks values, Alt+O opens an override', async (context) => {
  const { url } = await startProgram(tempDir('results-keys'));
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  await bridge(url, 'seed_catalog', { token });
  const patient = await bridge(url, 'save_patient', {
    token,
    id: null,
    input: { name: 'Ravi Kumar', sex: 'male', age: { years: 40, months: 0, days: 0 }, phone: '', address: '' },
  });
  const lipid = (await bridge(url, 'list_tests', { token })).find((t) => t.code === 'LIPID');
  const booked = await bridge(url, 'create_order', {
    token,
    input: { patient_id: patient.id, department: '', notes: '', items: [{ kind: 'test', id: lipid.id }], discount: 0 },
  });
  // The first value is in already.
  const started = await bridge(url, 'start_testing', { token, id: booked.order.id, version: booked.order.version });
  const total = started.tests[0].results.find((r) => r.name === 'Total Cholesterol');
  await bridge(url, 'save_results', {
    token,
    input: {
      order_id: started.order.id,
      version: started.order.version,
      entries: [{ result_id: total.id, value: '200' }],
      overrides: [],
      tests: [],
      technician_note: '',
      amendment_reason: null,
      submit: false,
    },
  });

  const page = await context.newPage();
  await page.setViewportSize(SIZES[0]);
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  const scan = page.getByLabel('Scan or type an order or tube number');
  await scan.fill(booked.order.order_no, { timeout: TIMEOUT_MS });
  await scan.press('Enter');
  // The order in testing opens on Enter results.
  await expectFocused(page.getByRole('button', { name: 'Enter results' }), 'Enter results');
  await page.keyboard.press('Enter');

  const value = (name) => page.getByRole('textbox', { name, exact: true });
  await expectFocused(value('Triglycerides'), 'the first empty value');
  await page.keyboard.type('150');
  await page.keyboard.press('Tab');
  await expectFocused(value('HDL Cholesterol'), 'the value after Tab');
  await page.keyboard.type('50');
  // Past the last value typed by hand (the rest are calculated) Tab goes to
  // the note, not to an override, a skip or a comment.
  await page.keyboard.press('Tab');
  await expectFocused(page.getByLabel('Technician note', { exact: true }), 'the note after the last value');
  await page.keyboard.press('Shift+Tab');
  await expectFocused(value('HDL Cholesterol'), 'the last value after Shift+Tab');

  // Alt+O opens the value's override and goes into it; Escape comes back,
  // and Alt+O there closes it again.
  await page.keyboard.press('Alt+o');
  const unit = page.locator('.override-line input').first();
  await expectFocused(unit, 'the Unit box of the override');
  await photograph(page, 'result-entry-override');
  await page.keyboard.press('Escape');
  await expectFocused(value('HDL Cholesterol'), 'the value after Escape');
  await page.keyboard.press('Alt+o');
  await expectFocused(unit, 'the Unit box again');
  await page.keyboard.press('Alt+o');
  await expectFocused(value('HDL Cholesterol'), 'the value after closing the override');
  if ((await page.locator('.override-line').count()) !== 0) throw new Error('Alt+O did not close the override');

  // The tick brings skips, comments and overrides into Tab's walk.
  await page.getByLabel('Tab also stops at Skip, comments and overrides').check();
  await value('HDL Cholesterol').focus();
  await page.keyboard.press('Tab');
  await expectFocused(page.getByRole('button', { name: 'Override unit or range of HDL Cholesterol' }), 'the override link');

  await page.keyboard.press('Control+s');
  await page.getByRole('status').filter({ hasText: 'Saved.' }).waitFor({ timeout: TIMEOUT_MS });
  await expectText(page.getByRole('row').filter({ has: page.getByRole('rowheader', { name: 'LDL Cholesterol', exact: true }) }).locator('output'), '120');
  await photograph(page, 'result-entry-keys');
});

await runCases(cases);
