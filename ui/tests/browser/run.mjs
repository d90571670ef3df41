// Browser test of the start screens: drives the headless program through
// Debian's Chromium.
//
//   node tests/browser/run.mjs <path of dunmara-veyl>
//
// Each case starts the program with its own data folder ($XDG_DATA_HOME),
// reads the "listening on" line and opens that address.
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { holdBridge, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const cases = [];
const test = (name, body) => cases.push({ name, body });

let appFolder = null;

test('a fresh data folder: Starting, then first-run setup', async (context) => {
  const dataHome = tempDir('fresh');
  const { url } = await startProgram(dataHome);
  const page = await context.newPage();
  const release = await holdBridge(page, 'boot_error');
  await page.goto(url);
  await page.getByRole('progressbar', { name: 'Starting' }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByText('Starting', { exact: true }).waitFor();
  release();
  await page.getByRole('heading', { name: 'Set up your lab' }).waitFor({ timeout: TIMEOUT_MS });
  if ((await page.title()) !== 'Dunmara Veyl') throw new Error(`title ${await page.title()}`);
  // The data folder the program made: <XDG_DATA_HOME>/<application identifier>.
  const made = readdirSync(dataHome);
  if (made.length !== 1) throw new Error(`data home holds ${JSON.stringify(made)}`);
  appFolder = made[0];
  await page.close();
});

test('a broken database: the boot error, and Try again restarts the program', async (context) => {
  if (!appFolder) throw new Error('needs the first case');
  const dataHome = tempDir('broken');
  const folder = join(dataHome, appFolder);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'corvane.db'), 'this is not a database, only garbage '.repeat(200));
  const { url } = await startProgram(dataHome);
  const page = await context.newPage();
  await page.goto(url);
  await page.getByRole('heading', { name: 'Dunmara Veyl could not open its data' }).waitFor({ timeout: TIMEOUT_MS });
  await page
    .getByText('If the data folder was copied from another computer, it cannot be opened here — restore from a backup instead.')
    .waitFor();
  const tryAgain = page.getByRole('button', { name: 'Try again' });
  await tryAgain.waitFor();

  // With the damage gone, the restarted program boots and the page starts over.
  rmSync(join(folder, 'corvane.db'));
  await tryAgain.click();
  await page.getByRole('heading', { name: 'Set up your lab' }).waitFor({ timeout: TIMEOUT_MS * 2 });
  await page.close();
});

test('a script error before anything is drawn shows the error panel and is logged', async (context) => {
  if (!appFolder) throw new Error('needs the first case');
  const dataHome = tempDir('crash');
  const { url } = await startProgram(dataHome);
  const page = await context.newPage();
  // React's scheduler needs MessageChannel while its module loads.
  await page.addInitScript(() => {
    window.MessageChannel = function () {
      throw new Error('no message channels in this test');
    };
  });
  await page.goto(url);
  await page.getByRole('heading', { name: 'Dunmara Veyl hit an unexpected error' }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByText('no message channels in this test').first().waitFor();
  await page.getByRole('button', { name: 'Reload' }).waitFor();
  // client_log writes the report as one line, its line feeds as " | ".
  const log = join(dataHome, appFolder, 'logs', 'teskora.log');
  const wanted = /ui: Uncaught Error: no message channels in this test \| Error: no message channels/;
  for (let waited = 0; !(existsSync(log) && wanted.test(readFileSync(log, 'utf8'))); waited += 100) {
    if (waited > TIMEOUT_MS) throw new Error(`no report in ${log}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await page.close();
});

await runCases(cases);
