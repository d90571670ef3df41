// Browser test of the analyzers: an analyzer configured in Settings →
// "Connected analyzers", a result simulated for a booked sample, and the
// results accepted by keyboard on the "Analyzer queue" screen. The lab, its
// starter catalogue and the order are set up over the bridge. Both screens
// are photographed at 1320 x 840 and 1024 x 680.
//
//   node tests/browser/analyzers.mjs <path of dunmara-veyl> [<folder for screenshots>]
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const PASSWORD = 'owner pass 1';
const SHOTS = resolve(process.argv[3] ?? '../build/test/screenshots');

async function photograph(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  for (const size of [{ width: 1320, height: 840 }, { width: 1024, height: 680 }]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    await page.screenshot({ path: join(SHOTS, `${name}-${size.width}x${size.height}.png`), fullPage: true });
    const sideways = await page.locator('.app-main').evaluate((m) => m.scrollWidth > m.clientWidth);
    if (sideways) throw new Error(`${name} scrolls sideways at ${size.width}x${size.height}`);
  }
  await page.setViewportSize({ width: 1320, height: 840 });
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('configure an analyzer, simulate a result and accept it', async (context) => {
  const { url } = await startProgram(tempDir('analyzers'));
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
  const patientId = typeof patient === 'string' ? patient : patient.id;
  const cbc = (await bridge(url, 'list_tests', { token })).find((t) => t.code === 'CBC');
  const order = await bridge(url, 'create_order', {
    token,
    input: { patient_id: patientId, department: '', notes: '', items: [{ kind: 'test', id: cbc.id }], discount: 0 },
  });
  const sampleNo = order.samples[0].sample_no;

  const page = await context.newPage();
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.getByRole('button', { name: 'Settings', exact: true }).click({ timeout: TIMEOUT_MS });
  await page.getByRole('tab', { name: 'Connected analyzers' }).click();
  await page.getByText('No analyzers yet.').waitFor({ timeout: TIMEOUT_MS });

  // The form's defaults: a serial line at 9600/8/none/1; the network choice
  // proposes 0.0.0.0:5100, which with no allowed peers is refused at start.
  await page.getByRole('button', { name: 'Add analyzer' }).click();
  const form = page.getByRole('dialog', { name: 'New analyzer' });
  await form.waitFor({ timeout: TIMEOUT_MS });
  if ((await form.getByLabel('Speed').inputValue()) !== '9600') throw new Error('the speed is not 9600');
  await form.getByLabel('Name', { exact: true }).fill('Haematology');
  await form.getByLabel('Connection').selectOption('tcp_listen');
  if ((await form.getByLabel('Listen on address').inputValue()) !== '0.0.0.0') throw new Error('no 0.0.0.0 proposed');
  if ((await form.getByLabel('Port', { exact: true }).inputValue()) !== '5100') throw new Error('no 5100 proposed');
  await form.getByLabel('Code map').fill('WBC=wbc\nHGB=hgb');
  await form.getByRole('button', { name: 'Save' }).click();
  await form.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  const line = page.locator('table.analyzers-table tbody tr').first();
  await expectText(line.locator('td').nth(0), 'Haematology');
  const [saved] = await bridge(url, 'list_analyzers', { token });
  if (JSON.parse(saved.profile).code_map.HGB !== 'HGB') throw new Error(`profile ${saved.profile}`);
  await line.getByRole('button', { name: 'Start' }).click();
  await expectText(line.locator('.form-error'), "Add the analyzer's address to Allowed peers before listening on the network");

  // Simulate a result for the booked sample.
  await line.getByRole('button', { name: 'Simulate a result (training)' }).click();
  const simulate = page.getByRole('dialog', { name: 'Simulate a result (training)' });
  await simulate.getByLabel('Sample number').fill(sampleNo);
  await simulate.getByRole('button', { name: 'Simulate' }).click();
  await expectText(simulate.getByRole('status'), '3 results are waiting in the analyzer queue.');
  await simulate.getByRole('button', { name: 'Close' }).click();
  await photograph(page, 'analyzers-settings');

  // The queue: choose the sample's rows by keyboard and accept them.
  await nav.getByRole('button', { name: 'Analyzer queue', exact: true }).click();
  const rows = page.locator('table.queue-table tbody tr');
  await rows.nth(2).waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, 'analyzer-queue');
  const accept = page.getByRole('button', { name: 'Accept' });
  if (!(await accept.isDisabled())) throw new Error('Accept is offered with nothing chosen');
  await rows.first().focus();
  await page.keyboard.press('Space');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('s');
  if ((await page.locator('table.queue-table tr.chosen').count()) !== 3) throw new Error('S does not choose the sample');
  await accept.click();
  await expectText(page.getByRole('status'), '3 results accepted.');
  await page.getByText('No results are waiting.').waitFor({ timeout: TIMEOUT_MS });
  const detail = await bridge(url, 'order_detail', { token, id: order.order.id });
  if (detail.order.status !== 'testing') throw new Error(`order ${detail.order.status}`);
  await page.close();
});

await runCases(cases);
