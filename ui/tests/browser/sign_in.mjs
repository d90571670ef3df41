// Browser test of first-run setup, the recovery key, sign-in and the lock
// screen: one installation walked through in Debian's Chromium against the
// headless program.
//
//   node tests/browser/sign_in.mjs <path of dunmara-veyl>
import { holdBridge, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const LAB = 'Sunrise Diagnostics';
const PASSWORD = 'owner pass 1';

async function fill(page, label, value) {
  await page.getByLabel(label, { exact: true }).fill(value);
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('first-run setup, the recovery key, sign-in and the lock screen', async (context) => {
  const { url } = await startProgram(tempDir('sign-in'));
  const page = await context.newPage();
  // The idle timer runs on a clock the test moves; printing is recorded.
  await page.clock.install();
  await page.addInitScript(() => {
    window.__printed = 0;
    window.print = () => {
      window.__printed += 1;
    };
  });
  await page.goto(url);

  // Set up your lab.
  await page.getByRole('heading', { name: 'Set up your lab' }).waitFor({ timeout: TIMEOUT_MS });
  if ((await page.getByLabel('Username', { exact: true }).inputValue()) !== 'admin') throw new Error('no default username');
  await fill(page, 'Lab name', LAB);
  await fill(page, 'Your name', 'Dr <i>Rao</i>');
  await fill(page, 'Username', 'rao');
  await fill(page, 'Login password', PASSWORD);
  await fill(page, 'Confirm password', 'owner pass 2');
  await fill(page, 'Backup password', 'backup pass 1');
  await fill(page, 'Confirm backup password', 'backup pass 1');
  await page.getByText("Passwords don't match").waitFor();
  const create = page.getByRole('button', { name: 'Create lab' });
  if (!(await create.isDisabled())) throw new Error('Create lab enabled while the passwords differ');
  await fill(page, 'Confirm password', PASSWORD);
  // While the keys are made, the button says so.
  const release = await holdBridge(page, 'setup');
  await create.click();
  await page.getByRole('button', { name: 'Creating your lab…' }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('status').getByText('Protecting your data with its keys. This takes a moment.').waitFor();
  release();

  // Save your backup recovery key.
  await page.getByRole('heading', { name: 'Save your backup recovery key' }).waitFor({ timeout: TIMEOUT_MS });
  const key = (await page.getByLabel('Recovery key', { exact: true }).textContent()).trim();
  if (!/^[A-Z2-7]{4}(-[A-Z2-7]{4}){5}$/.test(key)) throw new Error(`recovery key ${key}`);
  await page.getByRole('button', { name: 'Print recovery sheet' }).click();
  await page.waitForFunction(() => window.__printed === 1);
  const sheet = await page.locator('#print-root').textContent();
  for (const text of ['Dunmara Veyl — Backup Recovery Key', LAB, key]) {
    if (!sheet.includes(text)) throw new Error(`the sheet lacks ${text}: ${sheet}`);
  }
  const proceed = page.getByRole('button', { name: 'Continue to sign in' });
  if (!(await proceed.isDisabled())) throw new Error('Continue enabled before the key is confirmed');
  await page
    .getByLabel('I have printed or written down this key and will keep it somewhere safe, away from this computer.')
    .check();
  await proceed.click();

  // Sign in: titled with the lab, a wrong password first.
  await page.getByRole('heading', { name: LAB }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByText('v0.1.13').waitFor();
  // The owner's name from setup is filled in.
  const given = await page.getByLabel('Username', { exact: true }).inputValue();
  if (given !== 'rao') throw new Error(`username after setup: ${given}`);
  await fill(page, 'Password', 'not the password');
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByText('Wrong username or password').waitFor({ timeout: TIMEOUT_MS });
  await fill(page, 'Password', PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();

  // The application with an owner's screens; names stay text.
  await page.getByRole('navigation', { name: 'Screens' }).waitFor({ timeout: TIMEOUT_MS });
  for (const screen of ['Price list', 'Lab settings', 'Staff']) {
    await page.getByRole('button', { name: screen, exact: true }).waitFor();
  }
  await page.getByText('Dr <i>Rao</i>').waitFor();

  // The lock shortcut, a wrong password, then the right one.
  await page.keyboard.press('Control+l');
  await page.getByRole('heading', { name: 'Screen locked' }).waitFor({ timeout: TIMEOUT_MS });
  await fill(page, 'Password', 'guess');
  await page.getByRole('button', { name: 'Unlock' }).click();
  await page.getByText('Wrong password').waitFor({ timeout: TIMEOUT_MS });
  await fill(page, 'Password', PASSWORD);
  await page.getByRole('button', { name: 'Unlock' }).click();
  await page.getByRole('heading', { name: 'Screen locked' }).waitFor({ state: 'detached', timeout: TIMEOUT_MS });

  // Five idle minutes lock the screen by themselves.
  await page.clock.fastForward('05:01');
  await page.getByRole('heading', { name: 'Screen locked' }).waitFor({ timeout: TIMEOUT_MS });
  await fill(page, 'Password', PASSWORD);
  await page.getByRole('button', { name: 'Unlock' }).click();
  await page.getByRole('heading', { name: 'Screen locked' }).waitFor({ state: 'detached', timeout: TIMEOUT_MS });

  // Signing out returns to sign-in.
  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.getByRole('heading', { name: LAB }).waitFor({ timeout: TIMEOUT_MS });
  await page.close();
});

await runCases(cases);
