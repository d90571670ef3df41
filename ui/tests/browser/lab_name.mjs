// Browser test of a long lab name (the settings impose no length): the
// sign-in form stays in view, the header keeps to one line and the
// letterhead preview to the window's width. Photographs the sign-in screen
// and the letterhead at both window sizes.
//
//   node tests/browser/lab_name.mjs <path of dunmara-veyl> [<folder for screenshots>]
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { bridge, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const PASSWORD = 'owner pass 1';
const SHOTS = resolve(process.argv[3] ?? '../build/test/screenshots');
const SIZES = [
  { width: 1320, height: 840 },
  { width: 1024, height: 680 },
];
// Words, then one long run without a space (a web address, a joined name).
const LONG_NAME =
  'Sri Venkateswara Advanced Diagnostic, Pathology and Molecular Research Laboratory and Collection Centre ' +
  'of the Greater Hyderabad Municipal Area ' +
  'www.srivenkateswaradiagnosticsandmolecularresearchlaboratories-hyderabad-secunderabad.example.in';

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function photograph(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}-${page.viewportSize().width}x${page.viewportSize().height}.png`) });
}

async function nothingSideways(page, what) {
  const widths = await page.evaluate(() => {
    const main = document.querySelector('.app-main');
    return { page: [document.documentElement.scrollWidth, window.innerWidth], main: main ? [main.scrollWidth, main.clientWidth] : [0, 0] };
  });
  check(widths.page[0] <= widths.page[1], `${what}: the page is ${widths.page[0]} wide in ${widths.page[1]}`);
  check(widths.main[0] <= widths.main[1], `${what}: the screen is ${widths.main[0]} wide in ${widths.main[1]}`);
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('a long lab name on the sign-in screen, in the header and on the letterhead', async (context) => {
  const { url } = await startProgram(tempDir('lab-name'));
  await bridge(url, 'setup', {
    input: { lab_name: LONG_NAME, display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const page = await context.newPage();
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.goto(url);
    await page.getByRole('heading', { name: LONG_NAME }).waitFor({ timeout: TIMEOUT_MS });
    // The whole form, Sign in included, in view: nothing above or beside the window.
    const form = await page.getByRole('form', { name: 'Sign in' }).boundingBox();
    const button = await page.getByRole('button', { name: 'Sign in' }).boundingBox();
    check(form.x >= 0 && form.y >= 0 && form.x + form.width <= size.width, `the form is at ${JSON.stringify(form)} in ${size.width}×${size.height}`);
    check(button.y + button.height <= size.height, `Sign in is below the window at ${size.width}×${size.height}`);
    await nothingSideways(page, 'sign-in');
    await photograph(page, 'sign-in-long-name');
  }

  await page.getByLabel('Username', { exact: true }).fill('rao');
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('button', { name: 'Lab settings', exact: true }).click({ timeout: TIMEOUT_MS });
  await page.getByRole('tab', { name: 'Letterhead' }).click({ timeout: TIMEOUT_MS });
  const preview = page.getByRole('figure', { name: 'Letterhead preview' });
  await preview.getByText(LONG_NAME).waitFor({ timeout: TIMEOUT_MS });
  const header = page.locator('.app-header .lab-name');
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    await nothingSideways(page, 'the letterhead preview');
    const box = await preview.boundingBox();
    const main = await page.locator('.app-main').boundingBox();
    check(box.x + box.width <= main.x + main.width, `the preview reaches ${box.x + box.width} past ${main.x + main.width}`);
    check((await header.boundingBox()).height < 40, 'the header breaks the lab name over lines');
    // The name gives way; the user's name and the buttons stay whole.
    const user = await page.locator('.app-header .user-name').evaluate((el) => [el.scrollWidth, el.clientWidth]);
    check(user[0] <= user[1], `the user's name is cut to ${user[1]} of ${user[0]} px`);
    check((await page.getByRole('button', { name: 'Sign out' }).boundingBox()).height < 45, 'Sign out breaks over lines');
    await preview.scrollIntoViewIfNeeded();
    await photograph(page, 'letterhead-long-name');
  }
  await page.close();
});

await runCases(cases);
