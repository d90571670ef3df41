// Browser test of quality control: two control materials made in the form,
// runs recorded by keyboard with the rule answer shown, and the
// Levey-Jennings chart with its points and observed statistics. The lab and
// its starter catalogue are set up over the bridge.
//
//   node tests/browser/qc.mjs <path of dunmara-veyl> [<folder for screenshots>]
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const PASSWORD = 'owner pass 1';
const SHOTS = resolve(process.argv[3] ?? '../build/test/screenshots');

async function addMaterial(page, level, mean, sd) {
  await page.getByRole('button', { name: 'Add material' }).click();
  const dialog = page.getByRole('dialog', { name: 'New control material' });
  await dialog.waitFor({ timeout: TIMEOUT_MS });
  const parameter = dialog.getByLabel('Parameter', { exact: true });
  await parameter.locator('option').nth(1).waitFor({ state: 'attached', timeout: TIMEOUT_MS });
  await parameter.selectOption({ index: 1 });
  await dialog.getByLabel('Name', { exact: true }).fill('Lyphochek');
  if ((await dialog.getByLabel('Level', { exact: true }).inputValue()) !== 'Normal') throw new Error('no Normal proposed');
  await dialog.getByLabel('Level', { exact: true }).fill(level);
  await dialog.getByLabel('Target mean', { exact: true }).fill(mean);
  await dialog.getByLabel('Target SD', { exact: true }).fill(sd);
  await dialog.getByRole('button', { name: 'Add material' }).click();
  await dialog.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
}

async function record(page, value) {
  const box = page.getByLabel('Value', { exact: true });
  await box.fill(value);
  await box.press('Enter');
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('two materials, runs judged by the rules and the Levey-Jennings chart', async (context) => {
  const { url } = await startProgram(tempDir('qc'));
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  await bridge(url, 'seed_catalog', { token });

  const page = await context.newPage();
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.getByRole('button', { name: 'Quality control', exact: true }).click({ timeout: TIMEOUT_MS });
  await page.getByText('No control materials yet.').waitFor({ timeout: TIMEOUT_MS });

  await addMaterial(page, 'Normal', '100', '10');
  await addMaterial(page, 'Abnormal', '200', '20');
  const rows = page.locator('table.qc-materials tbody tr');
  if ((await rows.count()) !== 2) throw new Error('two materials are not listed');
  // Abnormal sorts before Normal; the list shows the target.
  await expectText(rows.nth(0).locator('td').nth(1), 'Abnormal');
  await expectText(rows.nth(1).locator('td').nth(3), 'Target 100 ± 10');

  // The Normal level: no runs yet, then runs by keyboard.
  await rows.nth(1).getByRole('button').click();
  await page.getByText('No runs yet.').waitFor({ timeout: TIMEOUT_MS });
  const answer = page.locator('.qc-outcome');
  await record(page, '98');
  await expectText(answer, 'In control.');
  await record(page, '102');
  await expectText(page.locator('.lj-chart figcaption'), 'Observed mean 100.00, SD 2.83 over 2 runs · Target 100 ± 10');
  await record(page, '125');
  await expectText(answer, 'Warning. 1-2s');
  const focused = await page.evaluate(() => document.activeElement?.getAttribute('id'));
  const valueId = await page.getByLabel('Value', { exact: true }).getAttribute('id');
  if (focused !== valueId) throw new Error('the value box does not have the focus after a run');
  await record(page, '131');
  await expectText(answer, 'Rejected — do not report patient results for this test until corrected. 1-3s, 2-2s');
  await page.locator('circle.lj-point.rejected').waitFor({ timeout: TIMEOUT_MS });
  if ((await page.locator('circle.lj-point').count()) !== 4) throw new Error('the chart does not show four runs');
  const fill = await page.locator('circle.lj-point.rejected').evaluate((c) => getComputedStyle(c).fill);
  if (fill !== 'rgb(198, 40, 40)') throw new Error(`the rejected point is ${fill}`);
  const tip = await page.locator('circle.lj-point.rejected title').textContent();
  if (!/^131 · \d+ \w{3} \d{4}, \d{2}:\d{2} · 1-3s, 2-2s$/.test(tip ?? '')) throw new Error(`tooltip ${tip}`);

  mkdirSync(SHOTS, { recursive: true });
  for (const size of [{ width: 1320, height: 840 }, { width: 1024, height: 680 }]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    await page.screenshot({ path: join(SHOTS, `qc-chart-${size.width}x${size.height}.png`), fullPage: true });
    const sideways = await page.locator('.app-main').evaluate((m) => m.scrollWidth > m.clientWidth);
    if (sideways) throw new Error(`the screen scrolls sideways at ${size.width}x${size.height}`);
  }

  // The Abnormal level keeps its own runs.
  await rows.nth(0).getByRole('button').click();
  await page.getByText('No runs yet.').waitFor({ timeout: TIMEOUT_MS });
  await record(page, '200');
  await expectText(page.locator('.qc-outcome'), 'In control.');
  await page.close();
});

// A double click on a create button makes one record: the request is held a
// moment so that the second click lands while the first is under way.
test('a double click on Add material or Record run makes one of each', async (context) => {
  const { url } = await startProgram(tempDir('qc-once'));
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  await bridge(url, 'seed_catalog', { token });

  const page = await context.newPage();
  const sent = { save_qc_material: 0, add_qc_run: 0 };
  for (const command of Object.keys(sent)) {
    await page.route(`**/ipc/${command}`, async (route) => {
      sent[command] += 1;
      await new Promise((resolve) => setTimeout(resolve, 400));
      await route.continue();
    });
  }
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('button', { name: 'Quality control', exact: true }).click({ timeout: TIMEOUT_MS });
  // As a user would, once the screen has drawn its (empty) list.
  await page.getByText('No control materials yet.').waitFor({ timeout: TIMEOUT_MS });

  await page.getByRole('button', { name: 'Add material' }).click({ timeout: TIMEOUT_MS });
  const dialog = page.getByRole('dialog', { name: 'New control material' });
  await dialog.waitFor({ timeout: TIMEOUT_MS });
  const parameter = dialog.getByLabel('Parameter', { exact: true });
  await parameter.locator('option').nth(1).waitFor({ state: 'attached', timeout: TIMEOUT_MS });
  await parameter.selectOption({ index: 1 });
  await dialog.getByLabel('Name', { exact: true }).fill('Lyphochek');
  await dialog.getByLabel('Target mean', { exact: true }).fill('100');
  await dialog.getByLabel('Target SD', { exact: true }).fill('10');
  await dialog.getByRole('button', { name: 'Add material' }).dblclick();
  await dialog.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  if (sent.save_qc_material !== 1) throw new Error(`the double click sent ${sent.save_qc_material} materials`);
  if ((await bridge(url, 'list_qc', { token })).length !== 1) throw new Error('the lab has more than one material');

  await page.locator('table.qc-materials tbody tr').first().getByRole('button').click();
  await page.getByLabel('Value', { exact: true }).fill('101');
  await page.getByRole('button', { name: 'Record run' }).dblclick();
  await expectText(page.locator('.qc-outcome'), 'In control.');
  await page.waitForTimeout(500);
  if (sent.add_qc_run !== 1) throw new Error(`the double click sent ${sent.add_qc_run} runs`);
  await page.close();
});

await runCases(cases);
