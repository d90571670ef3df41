// Browser test of booking and the lab board: a patient registered while
// booking, the bill previewed as it is charged, the order found by its
// number in the board's scan box, its tube collected and testing started.
// Then the order's later life: a doctor added on the Doctors page, the order
// found in History, the patient corrected to a date of birth, the discount
// refused and changed, a test sent out and brought back from Outsourced
// tests, the activity and the doctor's 30-day figures. Photographs every
// screen at both window sizes when given a folder.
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

// `show`, when given, is brought into view at each size before the picture.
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

// A new lab with the owner Dr Rao; answers the owner's session token.
async function setUpLab(url) {
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  return (await bridge(url, 'login', { username: 'rao', password: PASSWORD })).token;
}

async function signIn(context, url) {
  const page = await context.newPage();
  await page.setViewportSize(SIZES[0]);
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  return page;
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('register, book, scan on the board, collect and start testing', async (context) => {
  const { url } = await startProgram(tempDir('orders'));
  const token = await setUpLab(url);
  await saveTest(url, token, 'GLU', 'Blood sugar', 10000, 1800);
  const chol = await saveTest(url, token, 'CHOL', 'Cholesterol', 8000, 500);
  const trig = await saveTest(url, token, 'TRIG', 'Triglycerides', 7000, 500);
  await bridge(url, 'save_package', {
    token,
    id: null,
    input: { code: 'LIPID', name: 'Lipid profile', price: 20000, gst_rate_bp: 500, active: true, test_ids: [chol, trig] },
  });

  const page = await signIn(context, url);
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
  await photograph(page, 'new-patient');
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

// The order life case: one patient booked over the bridge with two tests
// and ₹90.00 paid, so that a larger discount is refused.
test('history, outsourced tests, doctors and the order page sections', async (context) => {
  const { url } = await startProgram(tempDir('orders-later'));
  const token = await setUpLab(url);
  const glu = await saveTest(url, token, 'GLU', 'Blood sugar', 10000, 0);
  const chol = await saveTest(url, token, 'CHOL', 'Cholesterol', 8000, 0);

  const page = await signIn(context, url);
  const nav = page.getByRole('navigation', { name: 'Screens' });

  // Doctors: one added by keyboard, Enter saving it.
  await nav.getByRole('button', { name: 'Doctors', exact: true }).click({ timeout: TIMEOUT_MS });
  await page.getByRole('button', { name: 'Add doctor' }).click();
  const doctorForm = page.getByRole('dialog');
  await doctorForm.getByLabel("Doctor's name", { exact: true }).fill('Dr Mehta (Physician)');
  await doctorForm.getByLabel('Phone', { exact: true }).fill('+91 98200 11223');
  await doctorForm.getByLabel('Phone', { exact: true }).press('Enter');
  await doctorForm.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  const doctors = page.getByRole('table');
  await expectText(doctors.getByRole('row').nth(1).locator('td').nth(1), '9820011223');

  const [doctor] = await bridge(url, 'list_referrers', { token });
  const patient = await bridge(url, 'save_patient', {
    token,
    id: null,
    input: { name: 'Ravi Kumar', sex: 'male', age: { years: 40, months: 0, days: 0 }, phone: '9876500001', address: '' },
  });
  const booked = await bridge(url, 'create_order', {
    token,
    input: {
      patient_id: patient.id,
      referrer_id: doctor.id,
      department: '',
      notes: '',
      items: [
        { kind: 'test', id: glu },
        { kind: 'test', id: chol },
      ],
      discount: 0,
      discount_reason: '',
      payment: { amount: 9000, mode: 'cash', reference: '' },
    },
  });
  const orderNo = booked.order.order_no;
  // A second doctor with a smaller bill, for the bars to compare.
  const other = await bridge(url, 'save_referrer', { token, id: null, name: 'Dr Iyer (Paediatrics)', phone: '', active: true });
  await bridge(url, 'create_order', {
    token,
    input: {
      patient_id: patient.id,
      referrer_id: other,
      department: '',
      notes: '',
      items: [{ kind: 'test', id: glu }],
      discount: 0,
      discount_reason: '',
      payment: null,
    },
  });

  // History: found by a search run on Enter, opened from the list.
  await nav.getByRole('button', { name: 'History', exact: true }).click();
  const search = page.getByLabel('Search', { exact: true });
  await search.fill('ravi');
  await search.press('Enter');
  await page.getByRole('table').getByRole('button', { name: orderNo }).waitFor({ timeout: TIMEOUT_MS });
  await expectText(page.locator('.history [role="status"]'), '2 orders');
  await photograph(page, 'history');
  await page.getByRole('table').getByRole('button', { name: orderNo }).click();
  const heading = page.getByRole('heading', { level: 1 });
  await heading.filter({ hasText: `Order ${orderNo}` }).waitFor({ timeout: TIMEOUT_MS });

  // Edit patient: an entered age becomes a date of birth 36 years back.
  const today = new Date(Date.now() + 19800 * 1000);
  const dob = `${today.getUTCFullYear() - 36}-${String(today.getUTCMonth() + 1).padStart(2, '0')}-${String(Math.min(28, today.getUTCDate())).padStart(2, '0')}`;
  await page.getByRole('button', { name: 'Edit patient' }).click();
  const patientForm = page.getByRole('form', { name: 'Edit patient' });
  const shownAge = await patientForm.getByLabel('Age (years)', { exact: true }).inputValue({ timeout: TIMEOUT_MS });
  if (shownAge !== '40') throw new Error(`the form shows the age ${shownAge}, not 40`);
  await patientForm.getByLabel('Date of birth', { exact: true }).fill(dob);
  await patientForm.getByLabel('Reason for the change', { exact: true }).fill('birth date from the ID card');
  await patientForm.getByLabel('Reason for the change', { exact: true }).press('Enter');
  await patientForm.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  await page.locator('.order-patient').filter({ hasText: 'Ravi Kumar · P000001 · 36 y male' }).waitFor({ timeout: TIMEOUT_MS });

  // The discount: one that would fall below what was paid is refused with
  // the back end's sentence; a smaller one is kept. Escape closes the dialog.
  await page.getByRole('button', { name: 'Change discount' }).click();
  const discount = page.getByRole('dialog');
  await discount.getByLabel('Discount (₹)', { exact: true }).fill('100');
  await discount.getByLabel('Reason', { exact: true }).fill('regular patient');
  await discount.getByLabel('Reason', { exact: true }).press('Enter');
  await expectText(discount.getByRole('alert'), "₹90.00 is already paid — the bill can't be discounted below that. Refund the patient instead.");
  await discount.getByLabel('Discount (₹)', { exact: true }).fill('10.50');
  await discount.getByLabel('Discount (₹)', { exact: true }).press('Enter');
  await discount.waitFor({ state: 'detached', timeout: TIMEOUT_MS });
  await expectText(page.locator('.bill-summary dd.grand-total'), '₹169.50');
  await page.getByRole('button', { name: 'Change discount' }).click();
  await page.getByRole('dialog').waitFor({ timeout: TIMEOUT_MS });
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached', timeout: TIMEOUT_MS });

  // Outsourcing: one test sent to an external lab.
  const outsourcing = page.getByRole('region', { name: 'Outsourcing' });
  await outsourcing.getByLabel('Blood sugar', { exact: true }).check();
  await outsourcing.getByLabel('External lab', { exact: true }).fill('Metro Labs');
  await outsourcing.getByRole('button', { name: 'Send out' }).click();
  await outsourcing.getByRole('cell', { name: /^Metro Labs/ }).waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('region', { name: 'Tests' }).getByText('Outsourced to Metro Labs').waitFor({ timeout: TIMEOUT_MS });
  const activity = page.getByRole('region', { name: 'Activity' });
  await activity.getByText('Tests sent out · to Metro Labs').waitFor({ timeout: TIMEOUT_MS });
  await activity.getByText('Discount changed · ₹0.00 → ₹10.50 · regular patient').waitFor({ timeout: TIMEOUT_MS });
  await activity.getByText('Patient details corrected · age · birth date from the ID card').waitFor({ timeout: TIMEOUT_MS });
  await photograph(page, 'order-page-top', heading);
  await photograph(page, 'order-page-bill', page.getByRole('region', { name: 'Bill' }));
  await photograph(page, 'order-page-activity', outsourcing);

  // Outsourced tests: listed as pending, then brought back in-house.
  await nav.getByRole('button', { name: 'Outsourced tests', exact: true }).click();
  const sent = page.getByRole('table');
  await sent.getByRole('button', { name: orderNo }).waitFor({ timeout: TIMEOUT_MS });
  await sent.getByRole('cell', { name: 'Metro Labs', exact: true }).waitFor();
  await photograph(page, 'outsourced');
  await sent.getByRole('button', { name: 'Bring back' }).click();
  const ask = page.getByRole('alertdialog');
  await ask.getByLabel('Reason', { exact: true }).fill('sent by mistake');
  await ask.getByLabel('Reason', { exact: true }).press('Enter');
  await page.getByText('No tests waiting at an external lab').waitFor({ timeout: TIMEOUT_MS });
  await page.getByRole('tab', { name: 'Pending' }).press('ArrowRight');
  await page.getByText('No results received yet').waitFor({ timeout: TIMEOUT_MS });

  // Doctors: the order and its bill in the doctor's 30-day figures.
  await nav.getByRole('button', { name: 'Doctors', exact: true }).click();
  await expectText(page.getByRole('row', { name: /Dr Mehta/ }).locator('.stats-text'), '1 order · ₹169.50');
  await expectText(page.getByRole('row', { name: /Dr Iyer/ }).locator('.stats-text'), '1 order · ₹100.00');
  await photograph(page, 'doctors');
});

await runCases(cases);
