// Browser test of the Staff screen and the frame around the screens: the
// owner adds a receptionist with a signature image, who then signs in and
// sees only what a receptionist may open; unsaved Lab settings hold a move
// to another screen; at the smallest window the test editor keeps to the
// width of the window with Save in view. Every built screen is
// photographed at the window's usual and smallest size.
//
//   node tests/browser/staff.mjs <path of dunmara-veyl> [<folder for screenshots>]
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { bridge, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const LAB = 'Sunrise Diagnostics';
const PASSWORD = 'owner pass 1';
const SHOTS = resolve(process.argv[3] ?? '../build/test/screenshots');
const USUAL = { width: 1320, height: 840 };
const SMALLEST = { width: 1024, height: 680 };

// A 160 × 48 transparent PNG with a stroke on it.
const SIGNATURE_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAKAAAAAwCAYAAACWqXFuAAABBUlEQVR42u3b2xGCMBRAQYqwCEu0+9iBg0we97Efp4HLggnB6/X+XNKpDEEACkAJQAEoASgAJQAFoASgAJQAFIASgDcaP3LhAdwKDkYAw8EDEcDl+J5ghQLAx/CsE+fMFMA/0URCXX3J0hbgLhzVEI7FtQB4AkR2iONAJQGeRJAN4eon1hKQ4OWHeGpnPwUifHkRRtvFlwAY/ScvwsXO8PooJcDs6y3wEm9CMg50B4byJzfgxXsytTouhK/RS18Aa542rIboY4SJw+g0YOgWAJz55UnHz4/MYRLAOwN0h2vqGtB6RiE2IeApzC4YOvlXnACUABSAEoACUAJQAEoACkAJQMXrC8NN5X0bZbyiAAAAAElFTkSuQmCC',
  'base64',
);

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// The screen as it is, at both window sizes; the window is left at the
// usual size.
async function photograph(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  for (const size of [USUAL, SMALLEST]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    await page.screenshot({ path: join(SHOTS, `${name}-${size.width}x${size.height}.png`) });
  }
  await page.setViewportSize(USUAL);
}

// Nothing of the screen lies beyond the window's right edge.
async function expectNoSidewaysScroll(page) {
  const widths = await page.evaluate(() => {
    const main = document.querySelector('.app-main');
    return {
      page: [document.documentElement.scrollWidth, window.innerWidth],
      main: main ? [main.scrollWidth, main.clientWidth] : [0, 0],
    };
  });
  check(widths.page[0] <= widths.page[1], `the page is ${widths.page[0]} wide in a ${widths.page[1]} window`);
  check(widths.main[0] <= widths.main[1], `the screen is ${widths.main[0]} wide in ${widths.main[1]}`);
}

async function expectInView(page, locator, what) {
  const box = await locator.boundingBox();
  const size = page.viewportSize();
  check(box !== null, `${what} is not drawn`);
  check(box.y >= 0 && box.y + box.height <= size.height && box.x + box.width <= size.width, `${what} is out of view: ${JSON.stringify(box)}`);
}

// The focus comes once the screen's data is drawn.
async function expectFocused(locator, what) {
  const deadline = Date.now() + TIMEOUT_MS;
  while (!(await locator.evaluate((el) => el === document.activeElement))) {
    if (Date.now() > deadline) throw new Error(`${what} has no focus`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function signIn(page, username, password) {
  await page.getByLabel('Username', { exact: true }).fill(username, { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Sign in' }).click();
}

async function signOut(page) {
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('heading', { name: LAB }).waitFor({ timeout: TIMEOUT_MS });
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('the Staff screen, the frame, and every screen photographed', async (context) => {
  const { url } = await startProgram(tempDir('staff'));
  const page = await context.newPage();
  await page.setViewportSize(USUAL);
  await page.goto(url);
  await page.getByRole('heading', { name: 'Set up your lab' }).waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '01-setup');
  await bridge(url, 'setup', {
    input: { lab_name: LAB, display_name: 'Dr Meera Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  await page.reload();
  await page.getByRole('heading', { name: LAB }).waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '02-sign-in');
  await signIn(page, 'rao', PASSWORD);
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.waitFor({ timeout: TIMEOUT_MS });
  const menu = async () => (await nav.getByRole('button').allTextContents()).map((t) => t.trim());
  check(JSON.stringify(await menu()) === JSON.stringify(['Lab board', 'History', 'Outsourced tests', 'Doctors', 'Verification', 'Price list', 'Quality control', 'Collection', 'Analyzer queue', 'Analytics', 'Lab settings', 'Staff', 'Settings']), `owner's menu ${await menu()}`);

  // The catalogue, for the price list and the test editor.
  await nav.getByRole('button', { name: 'Lab settings', exact: true }).click();
  await page.getByRole('tab', { name: 'Tests' }).click();
  await page.getByRole('button', { name: 'Load starter catalogue' }).click();
  await page.getByText('Starter catalogue loaded').waitFor({ timeout: TIMEOUT_MS });
  await nav.getByRole('button', { name: 'Price list', exact: true }).click();
  await page.getByRole('row', { name: /Complete Blood Count/ }).first().waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '03-price-list');

  // Staff: a refusal beside its box, then a receptionist added.
  await nav.getByRole('button', { name: 'Staff', exact: true }).click();
  await page.getByRole('row', { name: /Dr Meera Rao/ }).waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '04-staff');
  await page.getByRole('button', { name: 'Add staff member' }).click();
  const name = page.getByLabel('Name', { exact: true });
  await name.waitFor({ timeout: TIMEOUT_MS });
  await expectFocused(name, 'the first box');
  await photograph(page, '05-add-staff');
  await name.fill('Asha Nair');
  await page.getByLabel('Username', { exact: true }).fill('as');
  await page.getByRole('checkbox', { name: /Reception/ }).check();
  const firstPassword = await page.getByLabel('First password', { exact: true }).inputValue();
  check(firstPassword.length >= 8, `first password ${firstPassword}`);
  await page.getByRole('button', { name: 'Add staff member' }).click();
  const username = page.getByLabel('Username', { exact: true });
  await page.getByText('username: 3-32 letters, digits, . or _').waitFor({ timeout: TIMEOUT_MS });
  check((await username.getAttribute('aria-invalid')) === 'true', 'the username box is not marked');
  await expectFocused(username, 'the username box');
  await username.fill('asha');
  check((await page.getByText('username: 3-32 letters, digits, . or _').count()) === 0, 'the stale message stays');
  await page.getByRole('button', { name: 'Add staff member' }).click();
  await page.getByRole('status').getByText('Staff member added').waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('heading', { name: 'Asha Nair' }).waitFor();

  // Her signature image, from a file chosen in the page.
  await page.getByText('No signature saved yet').waitFor({ timeout: TIMEOUT_MS });
  await page.getByLabel('Signature image file').setInputFiles({ name: 'asha.png', mimeType: 'image/png', buffer: SIGNATURE_PNG });
  await page.getByRole('status').getByText('Signature saved').waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('img', { name: 'Signature of Asha Nair' }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('button', { name: 'Replace with image' }).waitFor();
  // What cannot be done to her account as it stands says why.
  await photograph(page, '06-user-page');

  // The password reset shows the temporary password once; Escape closes it.
  await page.getByRole('button', { name: 'Reset password' }).click();
  await page.getByRole('alertdialog').waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '07-reset-password-question');
  await page.keyboard.press('Escape');
  await page.getByRole('alertdialog').waitFor({ state: 'detached', timeout: TIMEOUT_MS });

  // The list shows her.
  await page.getByRole('button', { name: '‹ Staff' }).click();
  const row = page.getByRole('row', { name: /Asha Nair/ });
  await row.waitFor({ timeout: TIMEOUT_MS });
  check((await row.textContent()).includes('Reception'), `row ${await row.textContent()}`);

  // She signs in, chooses her password, and sees only what reception may open.
  await signOut(page);
  await signIn(page, 'asha', firstPassword);
  await page.getByRole('heading', { name: 'Choose your password' }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByLabel('Temporary password', { exact: true }).fill(firstPassword);
  await page.getByLabel('New password', { exact: true }).fill('asha pass 1');
  await page.getByLabel('Confirm new password', { exact: true }).fill('asha pass 1');
  await page.getByRole('button', { name: 'Change password' }).click();
  await nav.waitFor({ timeout: TIMEOUT_MS });
  check(JSON.stringify(await menu()) === JSON.stringify(['Lab board', 'History', 'Outsourced tests', 'Doctors', 'Price list', 'Quality control', 'Settings']), `reception's menu ${await menu()}`);
  await page.getByText('Asha Nair', { exact: true }).waitFor();
  await signOut(page);

  // Unsaved Lab settings hold a move to another screen.
  await signIn(page, 'rao', PASSWORD);
  await nav.getByRole('button', { name: 'Lab settings', exact: true }).click();
  const labName = page.getByLabel('Lab name', { exact: true });
  await labName.waitFor({ timeout: TIMEOUT_MS });
  await expectFocused(labName, 'Lab name');
  await photograph(page, '08-lab-settings-profile');
  await labName.fill('Sunrise Labs');
  // Moving between sections keeps the edit without asking.
  await page.getByRole('tab', { name: 'Bills' }).click();
  await page.getByLabel('Bill paper', { exact: true }).waitFor();
  await photograph(page, '09-lab-settings-bills');
  await page.getByRole('tab', { name: 'Letterhead' }).click();
  await page.getByRole('figure', { name: 'Letterhead preview' }).getByText('Sunrise Labs', { exact: true }).waitFor();
  await photograph(page, '10-lab-settings-letterhead');
  // The section tabs move with the arrow keys.
  await page.getByRole('tab', { name: 'Letterhead' }).focus();
  await page.keyboard.press('ArrowRight');
  await page.getByRole('tab', { name: 'Reports', selected: true }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('tab', { name: 'Lab profile' }).click();
  await nav.getByRole('button', { name: 'Staff', exact: true }).click();
  const leave = page.getByRole('alertdialog', { name: 'Leave without saving?' });
  await leave.waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '11-leave-without-saving');
  await leave.getByRole('button', { name: 'Stay' }).click();
  await leave.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  check((await labName.inputValue()) === 'Sunrise Labs', 'the edit is gone after Stay');
  await nav.getByRole('button', { name: 'Staff', exact: true }).click();
  await leave.getByRole('button', { name: 'Leave without saving' }).click();
  await page.getByRole('heading', { name: 'Staff', exact: true }).waitFor({ timeout: TIMEOUT_MS });

  // The test editor at the smallest window: no sideways scroll, Save in view.
  await nav.getByRole('button', { name: 'Lab settings', exact: true }).click();
  await page.getByRole('tab', { name: 'Tests' }).click();
  await page.getByRole('row', { name: /Complete Blood Count/ }).waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '12-lab-settings-tests');
  await page.getByRole('button', { name: 'Edit Complete Blood Count' }).click();
  const save = page.getByRole('button', { name: 'Save test' });
  await save.waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '13-test-editor');
  await page.setViewportSize(SMALLEST);
  await page.waitForTimeout(150);
  await expectNoSidewaysScroll(page);
  await expectInView(page, save, 'Save test');
  // Deep in the parameters, Save is still in view.
  await page.getByRole('group', { name: 'Parameter 5' }).getByLabel('Formula', { exact: true }).scrollIntoViewIfNeeded();
  await expectInView(page, save, 'Save test, scrolled down');
  await page.screenshot({ path: join(SHOTS, '14-test-editor-scrolled-1024x680.png') });
  await expectNoSidewaysScroll(page);
  await page.setViewportSize(USUAL);

  // Every other screen keeps to the smallest window's width too.
  await page.getByLabel('Price (₹)', { exact: true }).fill('375');
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('alertdialog', { name: 'Leave without saving?' }).getByRole('button', { name: 'Leave without saving' }).click();
  for (const [screen, ready] of [
    ['Price list', page.getByRole('heading', { name: 'Price list', exact: true })],
    ['Staff', page.getByRole('heading', { name: 'Staff', exact: true })],
    ['Lab settings', page.getByRole('tab', { name: 'Lab profile' })],
  ]) {
    await nav.getByRole('button', { name: screen, exact: true }).click();
    await ready.waitFor({ timeout: TIMEOUT_MS });
    await page.setViewportSize(SMALLEST);
    await expectNoSidewaysScroll(page);
    await page.setViewportSize(USUAL);
  }
  await page.close();
});

await runCases(cases);
