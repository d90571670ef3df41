// Browser test of the Lab settings screen: an owner signs in, changes the
// lab's name and saves it, and finds it again after the page is reloaded.
//
//   node tests/browser/lab_settings.mjs <path of dunmara-veyl>
import { runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const LAB = 'Sunrise Diagnostics';
const RENAMED = 'Moonrise <b>Labs</b>';
const PASSWORD = 'owner pass 1';

async function fill(page, label, value) {
  await page.getByLabel(label, { exact: true }).fill(value);
}

async function signIn(page, lab) {
  await page.getByRole('heading', { name: lab, exact: true }).waitFor({ timeout: TIMEOUT_MS });
  await fill(page, 'Username', 'rao');
  await fill(page, 'Password', PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('navigation', { name: 'Screens' }).waitFor({ timeout: TIMEOUT_MS });
}

async function openLabSettings(page) {
  await page.getByRole('button', { name: 'Lab settings', exact: true }).click();
  await page.getByRole('tab', { name: 'Lab profile' }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByLabel('Lab name', { exact: true }).waitFor({ timeout: TIMEOUT_MS });
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('the lab name is changed, saved, and still there after a reload', async (context) => {
  const { url } = await startProgram(tempDir('lab-settings'));
  const page = await context.newPage();
  await page.goto(url);
  await page.getByRole('heading', { name: 'Set up your lab' }).waitFor({ timeout: TIMEOUT_MS });
  // The installation is set up over the bridge; its screens have their own test.
  const setup = await page.evaluate(
    async ({ lab, password }) => {
      const key = new URLSearchParams(location.hash.slice(1)).get('key');
      const response = await fetch('/ipc/setup', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Bridge-Key': key },
        body: JSON.stringify({
          input: { lab_name: lab, display_name: 'Dr Rao', username: 'rao', password, backup_password: 'backup pass 1' },
        }),
      });
      return response.status;
    },
    { lab: LAB, password: PASSWORD },
  );
  if (setup !== 200) throw new Error(`setup answered HTTP ${setup}`);
  await page.reload();
  await signIn(page, LAB);
  await openLabSettings(page);
  const name = page.getByLabel('Lab name', { exact: true });
  if ((await name.inputValue()) !== LAB) throw new Error(`lab name ${await name.inputValue()}`);

  // A value the back end refuses: its message, nothing saved. The backup
  // hour is set with the backups, in Settings.
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('tab', { name: 'Backup' }).click();
  await fill(page, 'Daily backup from (hour)', '24');
  await page.getByRole('button', { name: 'Save settings' }).click();
  await page.getByRole('alert').getByText('Backup hour must be 0-23').waitFor({ timeout: TIMEOUT_MS });
  await fill(page, 'Daily backup from (hour)', '20');
  await page.getByRole('button', { name: 'Save settings' }).click();
  await page.getByRole('status').getByText('Settings saved').waitFor({ timeout: TIMEOUT_MS });

  await openLabSettings(page);
  await name.fill(RENAMED);
  await page.getByRole('button', { name: 'Save settings' }).click();
  await page.getByRole('status').getByText('Settings saved').waitFor({ timeout: TIMEOUT_MS });
  // The header follows, the name shown as text.
  await page.locator('.app-header .lab-name').getByText(RENAMED, { exact: true }).waitFor();

  // The letterhead preview shows the name as typed, markup included.
  await page.getByRole('tab', { name: 'Letterhead' }).click();
  const preview = page.getByRole('figure', { name: 'Letterhead preview' });
  await preview.getByText(RENAMED, { exact: true }).waitFor();
  if ((await preview.locator('b').count()) !== 0) throw new Error('the lab name was read as markup');

  // After a reload the sign-in screen and the settings carry the new name.
  await page.reload();
  await signIn(page, RENAMED);
  await openLabSettings(page);
  const value = await page.getByLabel('Lab name', { exact: true }).inputValue();
  if (value !== RENAMED) throw new Error(`after the reload the lab name is ${value}`);
  await page.close();
});

await runCases(cases);
