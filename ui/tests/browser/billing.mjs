// Browser test of the money side: a payment taken by keyboard on the order
// page, a refund with a ready reason, the bill laid out in print-root, and
// the Collection screen listing both. Photographs the dialogs, the order page
// and the collection at both window sizes when given a folder.
//
//   node tests/browser/billing.mjs <path of dunmara-veyl> [screenshot folder]
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const PASSWORD = 'owner pass 1';
const SHOTS = process.argv[3];
const SIZES = [
  { width: 1320, height: 840 },
  { width: 1024, height: 680 },
];

// `show`, when given, is brought to the top of the screen at each size.
async function photograph(page, name, show = null) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  for (const size of SIZES) {
    await page.setViewportSize(size);
    if (show) await show.evaluate((element) => element.scrollIntoView({ block: 'start' }));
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

test('pay by keyboard, refund with a ready reason, print the bill, see both in the collection', async (context) => {
  const { url } = await startProgram(tempDir('billing'));
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  const glucose = await saveTest(url, token, 'GLU', 'Blood sugar', 10000, 1800);
  const chol = await saveTest(url, token, 'CHOL', 'Cholesterol', 8000, 500);
  const trig = await saveTest(url, token, 'TRIG', 'Triglycerides', 7000, 500);
  const lipid = await bridge(url, 'save_package', {
    token,
    id: null,
    input: { code: 'LIPID', name: 'Lipid profile', price: 20000, gst_rate_bp: 500, active: true, test_ids: [chol, trig] },
  });
  const saved = await bridge(url, 'save_patient', {
    token,
    id: null,
    input: { name: 'Asha <b>Verma</b>', sex: 'female', age: { years: 30, months: 0, days: 0 }, phone: '9876543210', address: '' },
  });
  const patient = typeof saved === 'string' ? saved : saved.id;
  const booked = await bridge(url, 'create_order', {
    token,
    input: {
      patient_id: patient,
      department: '',
      notes: '',
      items: [
        { kind: 'test', id: glucose },
        { kind: 'package', id: lipid },
      ],
      discount: 1000,
      discount_reason: 'staff',
      payment: { amount: 0, mode: 'cash', reference: '' },
    },
  });
  const orderNo = booked.order.order_no;

  const page = await context.newPage();
  await page.setViewportSize(SIZES[0]);
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.getByRole('button', { name: 'Lab board', exact: true }).click({ timeout: TIMEOUT_MS });
  const scan = page.getByLabel('Scan or type an order or tube number');
  await scan.fill(orderNo, { timeout: TIMEOUT_MS });
  await scan.press('Enter');
  const heading = page.getByRole('heading', { level: 1 });
  await heading.filter({ hasText: `Order ${orderNo}` }).waitFor({ timeout: TIMEOUT_MS });
  const bill = page.getByRole('region', { name: 'Bill' });

  // A payment by keyboard: the due is offered and selected, so typing
  // replaces it; Enter sends.
  await bill.getByRole('button', { name: 'Take payment' }).click();
  const dialog = page.getByRole('dialog', { name: 'Take payment' });
  const amount = dialog.getByLabel('Amount (₹)');
  await page.waitForFunction(() => {
    const box = document.activeElement;
    return box instanceof HTMLInputElement && box.value === '317.07' && box.selectionStart === 0 && box.selectionEnd === 6;
  }, null, { timeout: TIMEOUT_MS });
  await page.keyboard.type('200');
  await dialog.getByLabel('Mode').selectOption('upi');
  await dialog.getByLabel('Reference').fill('  UTR 42 ');
  await photograph(page, 'payment-dialog');
  await amount.press('Enter');
  await dialog.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  await expectText(bill.locator('dd.due'), '₹117.07');

  // A refund is checked before it is confirmed: no reason, then more than
  // was paid, are refused in the program's words, with no question asked.
  await bill.getByRole('button', { name: 'Refund' }).click();
  const refund = page.getByRole('dialog', { name: 'Refund' });
  await refund.getByLabel('Amount (₹)').fill('50');
  await refund.getByRole('button', { name: 'Refund…' }).click();
  await expectText(refund.getByRole('alert'), 'Give a refund reason (5+ characters)');
  if (!(await refund.getByLabel('Reason', { exact: true }).evaluate((box) => box === document.activeElement))) {
    throw new Error('the reason box does not have the focus');
  }
  await refund.getByLabel('Reason', { exact: true }).fill('Overcharged');
  await refund.getByLabel('Amount (₹)').fill('250');
  await refund.getByLabel('Reason', { exact: true }).press('Enter');
  await expectText(refund.getByRole('alert'), 'refund 250.00 is more than the refundable 200.00');
  if ((await refund.getByText(/^Give back/).count()) !== 0) throw new Error('a refused refund was offered for confirmation');

  // A refund with a ready reason, confirmed.
  await refund.getByLabel('Amount (₹)').fill('50');
  await refund.getByLabel('Mode').selectOption('cash');
  await refund.getByLabel('Ready reason').selectOption('Charged twice by mistake');
  if ((await refund.getByLabel('Reason', { exact: true }).inputValue()) !== 'Charged twice by mistake') {
    throw new Error('the ready reason did not fill the reason');
  }
  await photograph(page, 'refund-dialog');
  await refund.getByRole('button', { name: 'Refund…' }).click();
  await refund.getByText('Give back ₹50.00 in Cash? Reason: Charged twice by mistake').waitFor({ timeout: TIMEOUT_MS });
  await refund.getByRole('button', { name: 'Refund ₹50.00' }).click();
  await refund.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  await expectText(bill.locator('dd.due'), '₹167.07');

  // The bill in print-root, from invoice_print; the patient's name as text.
  await page.evaluate(() => {
    window.print = () => {
      window.__printed = (window.__printed ?? 0) + 1;
    };
  });
  await bill.getByRole('button', { name: 'Print bill' }).click();
  await page.waitForFunction(() => (window.__printed ?? 0) === 1, null, { timeout: TIMEOUT_MS });
  const sheet = page.locator('#print-root .bill-sheet');
  const text = await sheet.textContent();
  for (const wanted of [booked.invoice.invoice_no, orderNo, '317.07', 'Asha <b>Verma</b>', 'UPI · UTR 42', 'Refund · Cash', '167.07']) {
    if (!text.includes(wanted)) throw new Error(`the bill lacks ${wanted}: ${text}`);
  }
  if ((await sheet.getAttribute('data-paper')) !== 'a5') throw new Error('the bill is not on the lab\'s paper');
  if ((await page.locator('#print-root b').count()) !== 0) throw new Error('a stored text was drawn as HTML');
  await photograph(page, 'order-page-billing');

  // The collection of today lists the payment and the refund.
  await nav.getByRole('button', { name: 'Collection', exact: true }).click();
  const rows = page.getByRole('region', { name: 'Payments and refunds' }).locator('tbody tr');
  await rows.nth(1).waitFor({ timeout: TIMEOUT_MS });
  await expectText(rows.nth(0).locator('td').nth(1), 'Refund');
  await expectText(rows.nth(0).locator('td').nth(5), '-₹50.00');
  await expectText(rows.nth(0).locator('td').nth(6), 'Charged twice by mistake');
  await expectText(rows.nth(1).locator('td').nth(1), 'Payment');
  await expectText(rows.nth(1).locator('td').nth(6), 'UTR 42');
  await expectText(page.locator('.collection-figures dd').first(), '₹150.00');
  await page.locator('.collection-charts svg.recharts-surface').first().waitFor({ timeout: TIMEOUT_MS });
  await expectText(page.getByRole('region', { name: 'Bills with money due' }).locator('tbody td').nth(5), '₹167.07');
  await photograph(page, 'collection');

  // Larger sums are grouped the Indian way, and bill numbers stay whole at
  // the smallest window.
  const big = await saveTest(url, token, 'WGS', 'Genome panel', 12345600, 0);
  await bridge(url, 'create_order', {
    token,
    input: {
      patient_id: patient,
      department: '',
      notes: '',
      items: [{ kind: 'test', id: big }],
      discount: 0,
      discount_reason: '',
      payment: { amount: 2345600, mode: 'card', reference: '' },
    },
  });
  // Two days (yesterday had nothing) read the collection afresh.
  await page.getByLabel('Days', { exact: true }).fill('2');
  await expectText(page.locator('.collection-figures dd').first(), '₹23,606.00');
  const owing = page.getByRole('region', { name: 'Bills with money due' }).locator('tbody tr').filter({ hasText: '₹1,23,456.00' });
  await expectText(owing.locator('td').nth(5), '₹1,00,000.00');
  for (const size of SIZES) {
    await page.setViewportSize(size);
    for (const number of await page.locator('.collection .bill-no').all()) {
      const box = await number.boundingBox();
      if (box.height > 30) throw new Error(`a bill number wraps at ${size.width}: ${box.height} px tall`);
    }
  }
  await photograph(page, 'collection-grouped', page.getByRole('region', { name: 'Payments and refunds' }));
});

await runCases(cases);
