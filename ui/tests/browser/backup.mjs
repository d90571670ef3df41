// Browser test of backups: a backup made from Settings → Backup, a warning
// banner hidden for a day, a file tested and staged for restore with a
// restart, and a new installation filled from that file on its first run.
// The labs are set up over the bridge.
//
//   node tests/browser/backup.mjs <path of dunmara-veyl> [<folder for screenshots>]
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const PASSWORD = 'owner pass 1';
const BACKUP_PASSWORD = 'backup pass 1';
const LAB = 'Sunrise Diagnostics';
const SHOTS = resolve(process.argv[3] ?? '../build/test/screenshots');
const SIZES = [
  { width: 1320, height: 840 },
  { width: 1024, height: 680 },
];
const LONG = TIMEOUT_MS * 6;

let savedBackup = null;

async function signIn(page) {
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: LONG });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
}

async function choosePath(page, path) {
  const box = page.getByLabel('Path of the file (.qmbak)');
  await box.fill(path, { timeout: TIMEOUT_MS });
  await page.getByRole('button', { name: 'OK', exact: true }).click();
}

// A restart starts the program anew as another process, which the harness
// does not know: end the one serving this data folder and wait for it.
async function stopRestarted(dataHome) {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    let env = '';
    try {
      env = readFileSync(`/proc/${pid}/environ`, 'latin1');
    } catch {
      continue;
    }
    if (!env.split('\0').includes(`XDG_DATA_HOME=${dataHome}`)) continue;
    try {
      process.kill(Number(pid), 'SIGTERM');
    } catch {
      continue;
    }
    const deadline = Date.now() + LONG;
    while (Date.now() < deadline) {
      try {
        process.kill(Number(pid), 0);
      } catch {
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('back up, hide a warning, test and restore a file, restart', async (context) => {
  const dataHome = tempDir('backup');
  const { url } = await startProgram(dataHome);
  await bridge(url, 'setup', {
    input: { lab_name: LAB, display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: BACKUP_PASSWORD },
  });
  const page = await context.newPage();
  await page.goto(url);
  await signIn(page);

  // No backup yet: the red banner, which cannot be hidden.
  const stale = page.locator('.backup-banner.danger');
  await expectText(stale.locator('.banner-text'), 'No backup has been made yet. Back up now in Settings → Backup.');
  if ((await stale.getByRole('button', { name: 'Hide for 24 hours' }).count()) !== 0) throw new Error('a red banner can be hidden');
  await stale.getByRole('button', { name: 'Backup settings' }).click();
  await page.getByRole('heading', { name: 'Backups', exact: true }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByText('No backup files yet.').waitFor({ timeout: TIMEOUT_MS });

  await page.getByRole('button', { name: 'Back up on this computer' }).click();
  await page.getByText(/^Backup saved: /).waitFor({ timeout: LONG });
  const row = page.locator('table.backup-files tbody tr');
  await row.first().waitFor({ timeout: TIMEOUT_MS });
  const fileName = ((await row.first().locator('td.file-name').textContent()) ?? '').trim();
  if (!/^Dunmara-\d{8}-\d{6}\.qmbak$/.test(fileName)) throw new Error(`file ${fileName}`);

  // Now only the amber pendrive warning; hidden for a day and remembered.
  await page.reload();
  await signIn(page);
  const warn = page.locator('.backup-banner.warn');
  await expectText(warn.locator('.banner-text'), 'No pendrive copy in the last 7 days. Plug in the lab\'s backup pendrive and back up.');
  if ((await page.locator('.backup-banner.danger').count()) !== 0) throw new Error('the red banner stayed after the backup');
  await warn.getByRole('button', { name: 'Hide for 24 hours' }).click();
  await warn.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  const until = Number(await page.evaluate(() => window.localStorage.getItem('qm.backup-snooze.pendrive_overdue')));
  if (!(until > Date.now() + 23 * 3600 * 1000)) throw new Error(`snoozed until ${until}`);

  // Test the file with the backup password.
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  const status = await bridge(url, 'backup_status', { token });
  const path = status.files[0].path;
  savedBackup = join(tempDir('saved'), 'saved.qmbak');
  copyFileSync(path, savedBackup);
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.getByRole('button', { name: 'Settings', exact: true }).click({ timeout: TIMEOUT_MS });
  await page.getByRole('tab', { name: 'Backup' }).click();
  await page.getByRole('button', { name: 'Choose backup file' }).click();
  await choosePath(page, path);
  await expectText(page.locator('.manifest-summary dd').first(), LAB);
  await page.getByLabel('Backup password or recovery key').fill(BACKUP_PASSWORD);
  await page.getByRole('button', { name: 'Test this backup' }).click();
  await page.getByText('The backup opens: 0 patients and 0 orders. Nothing was changed.').waitFor({ timeout: LONG });

  mkdirSync(SHOTS, { recursive: true });
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.screenshot({ path: join(SHOTS, `backup-${size.width}x${size.height}.png`), fullPage: true });
  }
  await page.setViewportSize(SIZES[0]);

  // Restore only after RESTORE is typed; then restart.
  const restore = page.getByRole('button', { name: 'Restore', exact: true });
  if (!(await restore.isDisabled())) throw new Error('Restore is enabled before RESTORE was typed');
  await page.getByLabel('Type RESTORE to confirm').fill('restore');
  if (!(await restore.isDisabled())) throw new Error('Restore is enabled with a lower-case word');
  await page.getByLabel('Type RESTORE to confirm').fill('RESTORE');
  await restore.click();
  await page.getByText('The restore is ready. It takes effect when the program restarts.').waitFor({ timeout: LONG });
  await page.getByRole('button', { name: 'Restart now' }).click();
  await page.getByRole('heading', { name: LAB }).waitFor({ timeout: LONG });
  await page.close();
  await stopRestarted(dataHome);
});

test('a new installation restores from the backup on its first run, then signs in', async (context) => {
  if (!savedBackup) throw new Error('needs the first case');
  const dataHome = tempDir('fresh');
  const { url } = await startProgram(dataHome);
  const page = await context.newPage();
  await page.goto(url);
  await page.getByRole('button', { name: 'Moving from another computer? Restore a backup instead' }).click({ timeout: LONG });
  await page.getByRole('button', { name: 'Choose backup file' }).click();
  await choosePath(page, savedBackup);
  await expectText(page.locator('.manifest-summary dd').first(), LAB);
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.screenshot({ path: join(SHOTS, `first-run-restore-${size.width}x${size.height}.png`), fullPage: true });
  }
  await page.getByLabel('Backup password or recovery key').fill(BACKUP_PASSWORD);
  await page.getByRole('button', { name: 'Restore', exact: true }).click();
  await page.getByRole('heading', { name: 'Backup is ready' }).waitFor({ timeout: LONG });
  await page.getByRole('button', { name: 'Restart now' }).click();
  await page.getByRole('heading', { name: LAB }).waitFor({ timeout: LONG });
  await signIn(page);
  await page.getByRole('navigation', { name: 'Screens' }).waitFor({ timeout: LONG });
  await page.close();
  await stopRestarted(dataHome);
});

await runCases(cases);
