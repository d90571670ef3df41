// Browser test of booking and the lab board: a patient registered while
// booking, the bill previewed as it is charged, the order found by its
// number in the board's scan box, its tube collected and testing started.
// Photographs the board, the new order and the order page at both window
// sizes when given a folder.
//
//   node tests/browser/orders.mjs <path of dunmara-veyl> [screenshot folder]
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const PASSWORD = 'owner pass 1';
const SHOTS = process.argv[3];
const SIZES = [
  { width: 1320, height: 840 },
  { width: 1024, height: 680 },
];

async function photograph(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.screenshot({ path: join(SHOTS, `${name}-${size.width}x${size.height}.png`) });
    const wide = await page.evaluate(() => {
      const main = document.querySelector('.app-main');
      return main ? main.scrollWidth > main.clientWidth : false;
    });
    if (wide) throw new Error(`${name} scrolls sideways at ${size.width}×${size.height}`);
  }
  await page.setViewportSize(SIZES[0]);
}

async function saveTest(url, token, code, name, price, gst) {
  return bridge(url, 'save_test', {
    token,
    input: {
      test: { code, name, category: 'Biochemistry', sample_type: 'Serum', method: '', price, gst_rate_bp: gst, tat_minutes: 60, sort_order: 0, active: true },
      parameters: [{ name, unit: 'mg/dL', result_kind: { kind: 'numeric', decimals: 1 }, normal_text: '', remarks: '', ranges: [] }],
    },
  });
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('register, book, scan on the board, collect and start testing', async (context) => {
  const { url } = await startProgram(tempDir('orders'));
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  await saveTest(url, token, 'GLU', 'Blood sugar', 10000, 1800);
  const chol = await saveTest(url, token, 'CHOL', 'Cholesterol', 8000, 500);
  const trig = await saveTest(url, token, 'TRIG', 'Triglycerides', 7000, 500);
  await bridge(url, 'save_package', {
    token,
    id: null,
    input: { code: 'LIPID', name: 'Lipid profile', price: 20000, gst_rate_bp: 500, active: true, test_ids: [chol, trig] },
  });

  const page = await context.newPage();
  await page.setViewportSize(SIZES[0]);
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.getByRole('button', { name: 'Lab board', exact: true }).click({ timeout: TIMEOUT_MS });
  await page.getByRole('region', { name: 'Queue' }).waitFor({ timeout: TIMEOUT_MS });

  // Booking: a new patient, a new doctor, a test and a package.
  await page.getByRole('button', { name: 'New order' }).click();
  await page.getByRole('button', { name: 'New patient' }).click();
  const form = page.getByRole('form', { name: 'New patient' });
  await form.getByLabel('Name', { exact: true }).fill('Asha Verma');
  await form.getByLabel('Age (years)', { exact: true }).fill('30');
  await form.getByLabel('Phone', { exact: true }).fill('+91 98765 43210');
  await form.getByRole('button', { name: 'Register patient' }).click();
  await page.getByText('P000001').waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('button', { name: 'Add doctor' }).click();
  await page.getByLabel("Doctor's name", { exact: true }).fill('Dr Mehta');
  await page.getByRole('button', { name: 'Add', exact: true }).click();
  await expectText(page.getByLabel('Referred by').locator('option:checked'), 'Dr Mehta');
  const find = page.getByLabel('Add test or package', { exact: true });
  await find.fill('blood');
  await find.press('Enter');
  await find.fill('lipid');
  await find.press('Enter');
  await page.getByLabel('Discount (₹)', { exact: true }).fill('10');
  await page.getByLabel('Discount reason', { exact: true }).fill('staff');
  await page.getByLabel('Paid now (₹)', { exact: true }).fill('200');
  await expectText(page.locator('.bill-summary .grand-total'), '₹317.07');
  await photograph(page, 'new-order');
  await page.getByRole('button', { name: 'Book order' }).click();
  const heading = page.getByRole('heading', { level: 1 });
  await heading.filter({ hasText: /^Order \d{10}/ }).waitFor({ timeout: TIMEOUT_MS });
  const orderNo = (await heading.textContent()).match(/Order (\d{10})/)[1];

  // The board: the order waits in the queue and opens from the scan box.
  await nav.getByRole('button', { name: 'Lab board', exact: true }).click();
  const queue = page.getByRole('region', { name: 'Queue' });
  await queue.getByRole('button', { name: orderNo }).waitFor({ timeout: TIMEOUT_MS });
  await expectText(queue.locator('.due-mark'), 'Due ₹117.07');
  await photograph(page, 'lab-board');
  const scan = page.getByLabel('Scan or type an order or tube number');
  const focused = await scan.evaluate((box) => box === document.activeElement);
  if (!focused) throw new Error('the scan box does not have the focus');
  await scan.fill(orderNo);
  await scan.press('Enter');
  await heading.filter({ hasText: `Order ${orderNo}` }).waitFor({ timeout: TIMEOUT_MS });

  // The order page: collect the tube, then start testing.
  await page.getByRole('button', { name: /^Collect / }).first().click();
  await page.getByText(/^Collected /).first().waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('button', { name: 'Start testing' }).click();
  await expectText(heading.locator('.mark').first(), 'Testing');
  await photograph(page, 'order-page');

  // Back on the board it has moved to Testing.
  await nav.getByRole('button', { name: 'Lab board', exact: true }).click();
  await page.getByRole('region', { name: 'Testing' }).getByRole('button', { name: orderNo }).waitFor({ timeout: TIMEOUT_MS });
});

await runCases(cases);
