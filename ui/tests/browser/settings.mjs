// Browser test of the Settings screen: its sections by permission, the audit
// log (filters, looks, paging, refusals beside their boxes, the link to an
// order), the backup times in lab time, the analyzer form's port, My account
// (the own password and a signature drawn on the pad) for a technician, and
// the tube labels of an order printed and read back by a barcode reader into
// the board's scan box. Every section and dialog is photographed at
// 1320 × 840 and 1024 × 680.
//
//   node tests/browser/settings.mjs <path of dunmara-veyl> [<folder for screenshots>]
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const LAB = 'Sunrise Diagnostics';
const PASSWORD = 'owner pass 1';
const SHOTS = resolve(process.argv[3] ?? '../build/test/screenshots');
const USUAL = { width: 1320, height: 840 };
const SMALLEST = { width: 1024, height: 680 };
const LONG = TIMEOUT_MS * 6;
// In a browser the page goes to the browser's print dialog, and the labels say so.
const BROWSER_NOTE = "The browser's print dialog opened: print from it, or choose “Save as PDF” there to keep a file.";

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// The screen at both sizes, with nothing beyond the window's right edge.
async function photograph(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  for (const size of [USUAL, SMALLEST]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    const widths = await page.evaluate(() => {
      const main = document.querySelector('.app-main');
      return [document.documentElement.scrollWidth, window.innerWidth, main?.scrollWidth ?? 0, main?.clientWidth ?? 0];
    });
    check(widths[0] <= widths[1] && widths[2] <= widths[3], `${name} scrolls sideways at ${size.width}: ${widths}`);
    await page.screenshot({ path: join(SHOTS, `${name}-${size.width}x${size.height}.png`) });
  }
  await page.setViewportSize(USUAL);
}

async function focusedIs(locator, what) {
  const deadline = Date.now() + TIMEOUT_MS;
  while (!(await locator.evaluate((el) => el === document.activeElement))) {
    if (Date.now() > deadline) throw new Error(`${what} has no focus`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function signIn(page, username, password) {
  await page.getByLabel('Username', { exact: true }).fill(username, { timeout: LONG });
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('navigation', { name: 'Screens' }).waitFor({ timeout: TIMEOUT_MS });
}

// The browser's print dialog cannot be answered from here: with stubPrint
// window.print only counts, and the page's print layout is then taken with
// page.pdf, as Chromium prints it.
async function newLab(context, name, { stubPrint = false } = {}) {
  const { url } = await startProgram(tempDir(name));
  await bridge(url, 'setup', {
    input: { lab_name: LAB, display_name: 'Dr Meera Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  const page = await context.newPage();
  await page.setViewportSize(USUAL);
  if (stubPrint) {
    await page.addInitScript(() => {
      window.print = () => {
        window.__printed = (window.__printed ?? 0) + 1;
      };
    });
  }
  await page.goto(url);
  return { url, token, page };
}

async function book(url, token, tests) {
  const patient = await bridge(url, 'save_patient', {
    token,
    id: null,
    input: { name: 'Asha Verma', sex: 'female', age: { years: 34, months: 0, days: 0 }, phone: '9876500001', address: '' },
  });
  return bridge(url, 'create_order', {
    token,
    input: {
      patient_id: patient.id,
      department: '',
      notes: '',
      items: tests.map((t) => ({ kind: 'test', id: t.id })),
      discount: 0,
      discount_reason: '',
      payment: null,
    },
  });
}

// "17 Dec 2026, 06:22" as minutes, to compare two shown times.
function shownMinutes(text) {
  const m = /(\d+) (\w{3}) (\d{4}), (\d{2}):(\d{2})/.exec(text);
  check(m, `no time in ${JSON.stringify(text)}`);
  const month = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'].indexOf(m[2]);
  return Date.UTC(Number(m[3]), month, Number(m[1]), Number(m[4]), Number(m[5])) / 60000;
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test("the owner's Settings: sections, backup times, the analyzer port, the audit log", async (context) => {
  const { url, token, page } = await newLab(context, 'settings');
  await bridge(url, 'seed_catalog', { token });
  const cbc = (await bridge(url, 'list_tests', { token })).find((t) => t.code === 'CBC');
  const order = await book(url, token, [cbc]);
  // A former colleague for the staff filter.
  const gone = await bridge(url, 'save_user', {
    token,
    id: null,
    input: { username: 'vikram', display_name: 'Vikram Shah', roles: ['reception'], active: true, qualification: '', registration_no: '', password: 'vikram pass 1' },
  });
  await bridge(url, 'remove_user', { token, user_id: gone });
  // More looks than one page holds.
  for (let i = 0; i < 105; i++) await bridge(url, 'search_patients', { token, q: `look ${i}` });

  await signIn(page, 'rao', PASSWORD);
  const nav = page.getByRole('navigation', { name: 'Screens' });
  // The red banner leads to Settings → Backup.
  await page.locator('.backup-banner.danger').getByRole('button', { name: 'Backup settings' }).click({ timeout: TIMEOUT_MS });
  await page.getByRole('tab', { name: 'Backup', selected: true }).waitFor({ timeout: TIMEOUT_MS });
  check((await nav.getByRole('button', { name: 'Settings', exact: true }).getAttribute('aria-current')) === 'page', 'the menu does not mark Settings');
  const tabs = (await page.getByRole('tablist', { name: 'Settings sections' }).getByRole('tab').allTextContents()).map((t) => t.trim());
  check(
    JSON.stringify(tabs) === JSON.stringify(['General', 'Backup', 'Connected analyzers', 'Audit log', 'Support', 'My account']),
    `the owner's sections ${tabs}`,
  );

  // A backup: the file's time and the last backup's are the same lab time.
  await page.getByRole('button', { name: 'Back up on this computer' }).click();
  await page.getByText(/^Backup saved: /).waitFor({ timeout: LONG });
  const fileTime = (await page.locator('table.backup-files tbody tr').first().locator('td').first().textContent()).trim();
  const facts = page.locator('.backup-status .backup-facts');
  const lastBackup = (await facts.locator('dt:text-is("Last backup") + dd').textContent()).trim();
  check(Math.abs(shownMinutes(fileTime) - shownMinutes(lastBackup)) <= 1, `the file was taken ${fileTime}, the last backup ${lastBackup}`);
  await photograph(page, '50-settings-backup');

  // General: the auto-lock, saved with the record.
  await page.getByRole('tab', { name: 'General' }).click();
  await page.getByLabel('Auto-lock after (minutes)').fill('15');
  await page.getByRole('button', { name: 'Save settings' }).click();
  await page.getByRole('status').getByText('Settings saved').waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '51-settings-general');
  const stored = await bridge(url, 'get_settings', { token });
  check(stored.idle_minutes === 15, `idle minutes ${stored.idle_minutes}`);

  // Analyzers: letters in the port are named beside the box; nothing is saved.
  await page.getByRole('tab', { name: 'Connected analyzers' }).click();
  await page.getByRole('button', { name: 'Add analyzer' }).click();
  const form = page.getByRole('dialog', { name: 'New analyzer' });
  await form.getByLabel('Name', { exact: true }).fill('Haematology', { timeout: TIMEOUT_MS });
  await form.getByLabel('Connection').selectOption('tcp_listen');
  const port = form.getByLabel('Port', { exact: true });
  await port.fill('abc');
  await form.getByRole('button', { name: 'Save' }).click();
  await form.getByText('Enter a port number from 1 to 65535').waitFor({ timeout: TIMEOUT_MS });
  check((await port.getAttribute('aria-invalid')) === 'true', 'the port box is not marked');
  await focusedIs(port, 'the port box');
  check((await form.getByText(/Connection JSON/).count()) === 0, 'the reader error is shown');
  await photograph(page, '52-settings-analyzer-port');
  await port.fill('70000');
  await form.getByRole('button', { name: 'Save' }).click();
  await form.getByText('Enter a port number from 1 to 65535').waitFor({ timeout: TIMEOUT_MS });
  check((await bridge(url, 'list_analyzers', { token })).length === 0, 'an analyzer was saved');
  await port.fill('5100');
  await form.getByText('Enter a port number from 1 to 65535').waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  await form.getByRole('button', { name: 'Cancel' }).click();

  await page.getByRole('tab', { name: 'Support' }).click();
  await page.getByText('Healthy — all records readable').waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '53-settings-support');
  await page.getByRole('tab', { name: 'My account' }).click();
  await page.getByLabel('Current password').waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '54-settings-my-account-owner');

  // The audit log: newest first, looks left out.
  await page.getByRole('tab', { name: 'Audit log' }).click();
  const table = page.locator('table.audit-table');
  const rows = table.locator('tbody tr');
  await rows.first().waitFor({ timeout: TIMEOUT_MS });
  const actions = async () => (await rows.locator('td:nth-child(3) .audit-code').allTextContents()).map((t) => t.trim());
  let seen = await actions();
  check(seen[0] === 'settings.update', `newest first: ${seen.slice(0, 3)}`);
  check(seen.includes('backup.create') && seen.includes('setup.complete') && seen.includes('orders.create'), `entries ${seen}`);
  check(!seen.includes('patients.search') && !seen.includes('orders.view'), 'looks are listed by default');
  check((await page.getByRole('button', { name: 'Show older entries' }).count()) === 0, 'more than one page without looks');
  // The order's entry links to its page.
  const booked = rows.filter({ hasText: 'Order booked' });
  await expectText(booked.locator('td').nth(1), 'Dr Meera Rao');
  await booked.getByRole('button', { name: order.order.order_no }).waitFor();
  await photograph(page, '55-settings-audit-log');

  // Looks included: 100 a page, then the older ones.
  await page.getByLabel('Include looks (patients searched, orders opened)').check();
  await page.getByRole('button', { name: 'Show older entries' }).waitFor({ timeout: TIMEOUT_MS });
  check((await rows.count()) === 100, `first page ${await rows.count()}`);
  await page.getByRole('button', { name: 'Show older entries' }).click();
  // While the page is read the button says so; then it goes, as nothing older is left.
  await page.getByRole('button', { name: /^(Show older entries|Reading…)$/ }).waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  seen = await actions();
  check(seen.filter((a) => a === 'patients.search').length === 105, `looks ${seen.filter((a) => a === 'patients.search').length}`);

  // The search text runs on Enter.
  const search = page.getByLabel('Search', { exact: true });
  await search.fill('backup');
  await search.press('Enter');
  await expectText(rows.first().locator('.audit-code'), 'backup.create');
  seen = await actions();
  check(seen.every((a) => a.startsWith('backup.')), `searched ${seen}`);
  // Too long a text: the refusal beside the box.
  await search.fill('x'.repeat(101));
  await search.press('Enter');
  await page.getByText('Search text is too long').waitFor({ timeout: TIMEOUT_MS });
  check((await search.getAttribute('aria-invalid')) === 'true', 'the search box is not marked');
  await focusedIs(search, 'the search box');
  await search.fill('');
  await page.getByText('Search text is too long').waitFor({ state: 'detached', timeout: TIMEOUT_MS });

  // A span that ends before it starts is refused beside the start.
  const from = page.getByLabel('From', { exact: true });
  await from.fill('2026-12-17');
  await page.getByLabel('To', { exact: true }).fill('2026-12-16');
  await page.getByRole('button', { name: 'Search', exact: true }).click();
  await page.getByText('The start date is after the end date').waitFor({ timeout: TIMEOUT_MS });
  check((await from.getAttribute('aria-invalid')) === 'true', 'the start box is not marked');
  await photograph(page, '56-settings-audit-refusal');
  // Today alone, in lab time.
  const today = new Date(Date.now() + 19800 * 1000).toISOString().slice(0, 10);
  await from.fill(today);
  await page.getByLabel('To', { exact: true }).fill(today);
  await search.press('Enter');
  await page.getByText('The start date is after the end date').waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  await expectText(rows.first().locator('.audit-code'), 'settings.update');
  const tomorrow = new Date(Date.now() + 19800 * 1000 + 86400000).toISOString().slice(0, 10);
  await from.fill(tomorrow);
  await page.getByLabel('To', { exact: true }).fill(tomorrow);
  await search.press('Enter');
  await page.getByText('No entries match.').waitFor({ timeout: TIMEOUT_MS });
  await from.fill('');
  await page.getByLabel('To', { exact: true }).fill('');

  // Staff: everyone, the system, then the staff with former ones marked.
  const staff = page.getByLabel('Staff', { exact: true });
  const options = (await staff.locator('option').allTextContents()).map((t) => t.trim());
  check(
    JSON.stringify(options) === JSON.stringify(['Everyone', 'System', 'Dr Meera Rao', 'Vikram Shah (former)']),
    `staff choices ${options}`,
  );
  await staff.selectOption({ label: 'Vikram Shah (former)' });
  await page.getByText('No entries match.').waitFor({ timeout: TIMEOUT_MS });
  await staff.selectOption({ label: 'Dr Meera Rao' });
  await page.getByLabel('Activity').selectOption({ label: 'Order opened' });
  await page.getByLabel('Include looks (patients searched, orders opened)').uncheck();
  // A look asked for by name shows even with looks left out: none yet.
  await page.getByText('No entries match.').waitFor({ timeout: TIMEOUT_MS });
  await page.getByLabel('Activity').selectOption({ label: 'Order booked' });
  const link = rows.first().getByRole('button', { name: order.order.order_no });
  await link.click({ timeout: TIMEOUT_MS });
  await page.getByRole('heading', { name: new RegExp(`^Order ${order.order.order_no}`) }).waitFor({ timeout: TIMEOUT_MS });

  // The opening is a look, found when asked for by name.
  await nav.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('tab', { name: 'Audit log' }).click();
  await page.getByLabel('Activity').selectOption({ label: 'Order opened' }, { timeout: TIMEOUT_MS });
  await expectText(rows.first().locator('.audit-code'), 'orders.view');
  await page.close();
});

test('My account for a technician: the own password and a drawn signature', async (context) => {
  const { url, token, page } = await newLab(context, 'account');
  const first = 'first pass 1';
  const id = await bridge(url, 'save_user', {
    token,
    id: null,
    input: { username: 'tara', display_name: 'Tara Singh', roles: ['technician'], active: true, qualification: 'DMLT', registration_no: '', password: first },
  });
  const own = await bridge(url, 'login', { username: 'tara', password: first });
  await bridge(url, 'change_password', { token: own.token, old: first, new: 'tara pass 1' });
  // A second session of hers that must outlive the change.
  const other = await bridge(url, 'login', { username: 'tara', password: 'tara pass 1' });

  await signIn(page, 'tara', 'tara pass 1');
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.getByRole('button', { name: 'Settings', exact: true }).click();
  const tabs = (await page.getByRole('tablist', { name: 'Settings sections' }).getByRole('tab').allTextContents()).map((t) => t.trim());
  check(JSON.stringify(tabs) === JSON.stringify(['My account']), `a technician's sections ${tabs}`);
  const current = page.getByLabel('Current password');
  const fresh = page.getByLabel('New password', { exact: true });
  const again = page.getByLabel('Confirm new password');
  await focusedIs(current, 'the current password');

  // The rule comes before the current password is judged.
  await current.fill('wrong pass 1');
  await fresh.fill('short');
  await again.fill('short');
  await again.press('Enter');
  await page.getByText('password must be at least 8 characters').waitFor({ timeout: TIMEOUT_MS });
  check((await fresh.getAttribute('aria-invalid')) === 'true', 'the new password box is not marked');
  await focusedIs(fresh, 'the new password');
  await fresh.fill('tara pass 2');
  await again.fill('tara pass 3');
  await again.press('Enter');
  await page.getByText("Passwords don't match").waitFor({ timeout: TIMEOUT_MS });
  await again.fill('tara pass 2');
  await again.press('Enter');
  await page.getByText('Current password is wrong').waitFor({ timeout: TIMEOUT_MS });
  check((await current.getAttribute('aria-invalid')) === 'true', 'the current password box is not marked');
  await photograph(page, '57-settings-my-account-refusal');
  await current.fill('tara pass 1');
  await current.press('Enter');
  await page.getByRole('status').getByText('Password changed.', { exact: false }).waitFor({ timeout: TIMEOUT_MS });
  check((await current.inputValue()) === '' && (await fresh.inputValue()) === '', 'the boxes keep the passwords');
  // Every session goes on; the new password signs in.
  const me = await bridge(url, 'me', { token: other.token });
  check(me.user.username === 'tara', 'the other session ended');
  await bridge(url, 'login', { username: 'tara', password: 'tara pass 2' });

  // A signature drawn on the pad: nothing drawn saves nothing.
  await page.getByRole('button', { name: 'Draw signature' }).click();
  const pad = page.getByRole('dialog', { name: 'Draw signature' });
  const canvas = pad.getByRole('img', { name: 'Signature pad' });
  await canvas.waitFor({ timeout: TIMEOUT_MS });
  const box = await canvas.boundingBox();
  check(Math.round(box.width) === 560 && Math.round(box.height) === 200, `the pad is ${box.width} × ${box.height}`);
  await pad.getByRole('button', { name: 'Save signature' }).click();
  await pad.getByText('Nothing is drawn yet — sign in the box first.').waitFor({ timeout: TIMEOUT_MS });
  check((await bridge(url, 'signature_png', { token, user_id: id })) === null, 'an empty pad was saved');
  // A stroke from (100, 60) to (300, 140) of the pad.
  await page.mouse.move(box.x + 100, box.y + 60);
  await page.mouse.down();
  for (let i = 1; i <= 20; i++) await page.mouse.move(box.x + 100 + i * 10, box.y + 60 + i * 4);
  await page.mouse.up();
  await photograph(page, '58-settings-draw-signature');
  await pad.getByRole('button', { name: 'Save signature' }).click();
  await page.getByRole('status').getByText('Signature saved').waitFor({ timeout: TIMEOUT_MS });
  await pad.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  await page.getByRole('img', { name: 'Signature of Tara Singh' }).waitFor({ timeout: TIMEOUT_MS });
  const png = Buffer.from(await bridge(url, 'signature_png', { token, user_id: id }), 'base64');
  check(png.subarray(1, 4).toString() === 'PNG', 'the signature is no PNG');
  // The drawn pixels and exactly 8 transparent pixels around them.
  const bounds = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let [left, top, right, bottom] = [canvas.width, canvas.height, -1, -1];
    for (let y = 0; y < canvas.height; y++) {
      for (let x = 0; x < canvas.width; x++) {
        if (data[(y * canvas.width + x) * 4 + 3] === 0) continue;
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
    return { width: canvas.width, height: canvas.height, left, top, right, bottom };
  }, png.toString('base64'));
  const { width, height, left, top, right, bottom } = bounds;
  check(left === 8 && top === 8 && right === width - 9 && bottom === height - 9, `margins ${JSON.stringify(bounds)}`);
  // About the stroke's 200 × 80 points, far from the pad's 560 × 200.
  check(width > 180 && width < 240 && height > 70 && height < 120, `the trimmed signature is ${width} × ${height}`);
  await photograph(page, '59-settings-my-account-signature');

  // Remove asks first.
  await page.getByRole('button', { name: 'Remove', exact: true }).click();
  const ask = page.getByRole('alertdialog', { name: 'Remove this signature from reports?' });
  await ask.waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '60-settings-remove-signature');
  await ask.getByRole('button', { name: 'Remove' }).click();
  await page.getByRole('status').getByText('Signature removed').waitFor({ timeout: TIMEOUT_MS });
  await page.getByText('No signature saved yet').waitFor({ timeout: TIMEOUT_MS });
  check((await bridge(url, 'signature_png', { token, user_id: id })) === null, 'the signature stayed');
  await page.close();
});

// The PDF's pages decoded by zbarimg, one list of codes per page.
function decodePages(pdf, folder) {
  const quiet = { stdio: ['ignore', 'pipe', 'ignore'] };
  execFileSync('pdftoppm', ['-r', '600', '-gray', '-png', pdf, join(folder, 'page')], quiet);
  return readdirSync(folder)
    .filter((f) => f.startsWith('page') && f.endsWith('.png'))
    .sort()
    .map((f) => {
      let out = '';
      try {
        out = execFileSync('zbarimg', ['--quiet', '--raw', join(folder, f)], { ...quiet, encoding: 'utf8' });
      } catch (error) {
        out = error.stdout ?? '';
      }
      return out.split('\n').filter((l) => l !== '').sort();
    });
}

function pageSizes(pdf) {
  const info = execFileSync('pdfinfo', ['-l', '99', pdf], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  return [...info.matchAll(/Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/g)].map((m) => [Number(m[1]), Number(m[2])]);
}

test('tube labels: offered right after booking, printed, read back into the scan box', async (context) => {
  const { url, token, page } = await newLab(context, 'labels', { stubPrint: true });
  await bridge(url, 'seed_catalog', { token });
  const tests = await bridge(url, 'list_tests', { token });
  const cbc = tests.find((t) => t.code === 'CBC');
  // A test on another tube whose name no other test's name contains, so the
  // search picks it.
  const serum = tests.find(
    (t) =>
      t.active &&
      t.sample_type.trim() !== '' &&
      t.sample_type.trim() !== cbc.sample_type.trim() &&
      tests.filter((u) => u.name.toLowerCase().includes(t.name.toLowerCase())).length === 1,
  );

  // Booked at the counter: two tests on two kinds of tube.
  await signIn(page, 'rao', PASSWORD);
  await page.getByRole('button', { name: 'New order' }).click({ timeout: TIMEOUT_MS });
  await page.getByRole('button', { name: 'New patient' }).click();
  const patient = page.getByRole('form', { name: 'New patient' });
  await patient.getByLabel('Name', { exact: true }).fill('Asha Verma');
  await patient.getByLabel('Age (years)', { exact: true }).fill('34');
  await patient.getByLabel('Sex', { exact: true }).selectOption('female');
  await patient.getByRole('button', { name: 'Register patient' }).click();
  await page.getByText('P000001').waitFor({ timeout: TIMEOUT_MS });
  const find = page.getByLabel('Add test or package', { exact: true });
  for (const t of [cbc, serum]) {
    await find.fill(t.name);
    await find.press('Enter');
  }
  await page.getByRole('button', { name: 'Book order' }).click();
  const heading = page.getByRole('heading', { level: 1 }).filter({ hasText: /^Order \d{10}/ });
  await heading.waitFor({ timeout: TIMEOUT_MS });
  const orderNo = (await heading.textContent()).match(/Order (\d{10})/)[1];
  const [orderId] = await bridge(url, 'resolve_scan', { token, code: orderNo });
  const order = await bridge(url, 'order_detail', { token, id: orderId });
  const tubes = order.samples.map((s) => s.sample_no).sort();
  check(tubes.length === 2, `tubes ${tubes}`);

  // The labels are offered with the focus on them: Enter, Enter prints.
  await page.getByRole('status').getByText('Order booked. Print its tube labels:').waitFor({ timeout: TIMEOUT_MS });
  await focusedIs(page.getByRole('button', { name: 'Print labels' }), 'Print labels');
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: `Tube labels · Order ${orderNo}` });
  await dialog.getByLabel('Labels preview').getByText(tubes[0]).waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '61-order-tube-labels');
  await focusedIs(dialog.getByRole('button', { name: 'Print…' }), 'Print…');
  await page.keyboard.press('Enter');
  await dialog.getByRole('status').getByText(BROWSER_NOTE).waitFor({ timeout: TIMEOUT_MS });
  check((await page.evaluate(() => window.__printed)) === 1, 'the print dialog was not asked for');

  // The printed pages: one 50 × 25 mm label each, its barcode read back.
  const out = tempDir('labels-out');
  const pdf = join(out, 'labels.pdf');
  await page.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
  const sizes = pageSizes(pdf);
  const mm = (pt) => Math.round((pt * 25.4) / 72);
  check(JSON.stringify(sizes.map(([w, h]) => [mm(w), mm(h)])) === '[[50,25],[50,25]]', `pages ${JSON.stringify(sizes)}`);
  const decoded = decodePages(pdf, out);
  check(JSON.stringify(decoded) === JSON.stringify(order.samples.map((t) => [t.sample_no])), `read ${JSON.stringify(decoded)}`);

  // Two across on a narrow roll: one page holds both, and both are read.
  const settings = await bridge(url, 'get_settings', { token });
  await bridge(url, 'save_settings', {
    token,
    settings: { ...settings, label_width_mm: 38, label_height_mm: 19, label_columns: 2, label_gap_mm: 3, label_show_date: true },
  });
  await dialog.getByRole('button', { name: 'Close' }).click();
  await page.reload();
  await signIn(page, 'rao', PASSWORD);
  const scan = page.getByLabel('Scan or type an order or tube number');
  await scan.fill(orderNo, { timeout: TIMEOUT_MS });
  await scan.press('Enter');
  await page.getByRole('button', { name: 'Print labels' }).click({ timeout: TIMEOUT_MS });
  await dialog.getByRole('button', { name: 'Print…' }).click({ timeout: TIMEOUT_MS });
  await dialog.getByRole('status').getByText(BROWSER_NOTE).waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, '62-order-tube-labels-two-across');
  const out2 = tempDir('labels-out2');
  const pdf2 = join(out2, 'labels.pdf');
  await page.pdf({ path: pdf2, preferCSSPageSize: true, printBackground: true });
  check(JSON.stringify(pageSizes(pdf2).map(([w, h]) => [mm(w), mm(h)])) === '[[79,19]]', `pages ${JSON.stringify(pageSizes(pdf2))}`);
  const both = decodePages(pdf2, out2);
  check(JSON.stringify(both) === JSON.stringify([tubes]), `read ${JSON.stringify(both)}`);

  // What the reader typed opens the order from the board's scan box.
  await dialog.getByRole('button', { name: 'Close' }).click();
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('button', { name: 'Lab board', exact: true }).click();
  await scan.fill(both[0][1], { timeout: TIMEOUT_MS });
  await scan.press('Enter');
  await page.getByRole('heading', { name: new RegExp(`^Order ${orderNo}`) }).waitFor({ timeout: TIMEOUT_MS });
  await page.close();
});

await runCases(cases);
