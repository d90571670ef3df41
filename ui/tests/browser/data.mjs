// Browser test of the lab's data as a whole: the owner downloads all data
// (Settings → Backup) and saves the support file (Settings → Support), and the lab board and the
// collection save their lists as CSV. Photographs both screens at 1320 x 840 and 1024 x 680.
//
//   node tests/browser/data.mjs <path of dunmara-veyl> [<folder for screenshots>]
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { bridge, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const LAB = 'Sunrise Diagnostics';
const PASSWORD = 'owner pass 1';
const SHOTS = resolve(process.argv[3] ?? '../build/test/screenshots');

async function photograph(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  for (const size of [
    { width: 1320, height: 840 },
    { width: 1024, height: 680 },
  ]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    await page.screenshot({ path: join(SHOTS, `${name}-${size.width}x${size.height}.png`) });
  }
  await page.setViewportSize({ width: 1320, height: 840 });
}

// Answers the page's path prompt (the headless shell has no native dialogs).
async function answerPath(page, title, path) {
  const form = page.getByRole('form', { name: title });
  await form.waitFor({ timeout: TIMEOUT_MS });
  await form.getByRole('textbox').fill(path);
  await form.getByRole('button', { name: 'OK' }).click();
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('download all data, the support file, and the board as CSV', async (context) => {
  const { url } = await startProgram(tempDir('data'));
  const out = tempDir('data-out');
  const page = await context.newPage();
  await page.goto(url);
  await page.getByRole('heading', { name: 'Set up your lab' }).waitFor({ timeout: TIMEOUT_MS });
  await bridge(url, 'setup', {
    input: { lab_name: LAB, display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  await page.reload();
  await page.getByLabel('Username', { exact: true }).fill('rao');
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('navigation', { name: 'Screens' }).waitFor({ timeout: TIMEOUT_MS });

  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('tab', { name: 'Support' }).click();
  await page.getByText('Healthy — all records readable').waitFor({ timeout: TIMEOUT_MS });
  await page.getByText('Intact — no edits outside Dunmara').waitFor();
  await photograph(page, '40-data-support-updates');
  await page.getByRole('tab', { name: 'Backup' }).click();
  await page.getByRole('heading', { name: 'Download all data' }).waitFor({ timeout: TIMEOUT_MS });

  // Too short a password is refused before any file is asked for.
  await page.getByLabel('Password for the file', { exact: true }).fill('short');
  await page.getByLabel('Type it again', { exact: true }).fill('short');
  await page.getByRole('button', { name: 'Download all data' }).click();
  await page.getByRole('alert').getByText('Use a password of at least 8 characters for the export file').waitFor();

  await page.getByLabel('Password for the file', { exact: true }).fill('export pass 1');
  await page.getByLabel('Type it again', { exact: true }).fill('export pass 1');
  await page.getByRole('button', { name: 'Download all data' }).click();
  const exportFile = join(out, 'lab.tkexport');
  await answerPath(page, 'Download all data', exportFile);
  await page.getByRole('status').getByText(`Saved ${exportFile}`, { exact: false }).waitFor({ timeout: TIMEOUT_MS });
  if (readFileSync(exportFile).subarray(0, 8).toString() !== 'TKEXPORT') throw new Error('not an export file');

  await page.getByRole('tab', { name: 'Support' }).click();

  await page.getByRole('button', { name: 'Save support file' }).click();
  const supportFile = join(out, 'support.json');
  await answerPath(page, 'Save support file', supportFile);
  await page.getByRole('status').getByText('Support file saved — copy it to a pendrive').waitFor({ timeout: TIMEOUT_MS });
  if (JSON.parse(readFileSync(supportFile, 'utf8')).os !== 'linux') throw new Error('support file');
  await photograph(page, '41-data-saved');

  // The board's orders as CSV.
  await page.getByRole('button', { name: 'Lab board', exact: true }).click();
  await page.getByRole('button', { name: 'Export CSV' }).click();
  const csv = join(out, 'orders.csv');
  await answerPath(page, 'Export orders', csv);
  await page.getByRole('status').getByText(`Saved to ${csv}`).waitFor({ timeout: TIMEOUT_MS });
  if (!existsSync(csv) || !readFileSync(csv, 'utf8').startsWith('Date,Order No,')) throw new Error('orders CSV');
  await photograph(page, '42-board-csv');

  // The collection's payments and refunds as CSV.
  await page.getByRole('button', { name: 'Collection', exact: true }).click();
  await page.getByRole('heading', { name: 'Collection', exact: true }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('button', { name: 'Export CSV' }).click();
  const takings = join(out, 'collection.csv');
  await answerPath(page, 'Export payments and refunds', takings);
  await page.getByRole('status').getByText(`Saved to ${takings}`).waitFor({ timeout: TIMEOUT_MS });
  if (readFileSync(takings, 'utf8') !== 'Time,Type,Bill No,Patient,Mode,Amount,Reference / reason,Received by\n') {
    throw new Error('collection CSV');
  }
  await photograph(page, '43-collection-csv');
  await page.close();
});

await runCases(cases);
