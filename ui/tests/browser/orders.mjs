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
  await form.getByLabel('Sex', { exact: true }).selectOption('female');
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

// An order done and paid over the bridge: testing started, its one value
// saved and submitted (verification is off), so it waits in Completed.
async function completeOrder(url, token, booked) {
  const started = await bridge(url, 'start_testing', { token, id: booked.order.id, version: booked.order.version });
  const entries = started.tests.flatMap((t) => t.results.map((r) => ({ result_id: r.id, value: '100' })));
  await bridge(url, 'save_results', {
    token,
    input: {
      order_id: started.order.id,
      version: started.order.version,
      entries,
      overrides: [],
      tests: [],
      technician_note: '',
      amendment_reason: null,
      submit: true,
    },
  });
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function focusedText(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    return el ? `${el.tagName.toLowerCase()}:${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim()}` : '';
  });
}

// The focus comes once the screen's data is drawn.
async function expectFocus(page, wanted) {
  for (let waited = 0; (await focusedText(page)) !== wanted; waited += 50) {
    check(waited < TIMEOUT_MS, `the focus is on ${await focusedText(page)}, not ${wanted}`);
    await page.waitForTimeout(50);
  }
}

// What a new user runs into on a busy day: the hand-over column, a code
// that is one order's number and another's tube, the order page's start,
// a new order typed with the usual slips, and the browser's Back and reload.
test('the board, the scan box, a new order, Back and reload as a new user meets them', async (context) => {
  const { url } = await startProgram(tempDir('orders-day'));
  const token = await setUpLab(url);
  const chol = await saveTest(url, token, 'CHOL', 'Cholesterol', 8000, 0);
  const trig = await saveTest(url, token, 'TRIG', 'Triglycerides', 7000, 0);
  // Listed by section first, so "Test 25" comes before "Test 2".
  await saveTest(url, token, 'T25', 'Test 25', 5000, 0);
  const t2 = await bridge(url, 'save_test', {
    token,
    input: {
      test: { code: 'T2', name: 'Test 2', category: 'Serology', sample_type: 'Serum', method: '', price: 4000, gst_rate_bp: 0, tat_minutes: 60, sort_order: 0, active: true },
      parameters: [{ name: 'Test 2', unit: 'u', result_kind: { kind: 'numeric', decimals: 1 }, normal_text: '', remarks: '', ranges: [] }],
    },
  });
  const cbc = await bridge(url, 'save_test', {
    token,
    input: {
      test: { code: 'CBC', name: 'Blood count', category: 'Haematology', sample_type: 'EDTA', method: '', price: 30000, gst_rate_bp: 0, tat_minutes: 60, sort_order: 0, active: true },
      parameters: [{ name: 'Haemoglobin', unit: 'g/dL', result_kind: { kind: 'numeric', decimals: 1 }, normal_text: '', remarks: '', ranges: [] }],
    },
  });
  await bridge(url, 'save_package', {
    token,
    id: null,
    input: { code: 'LIPID', name: 'Lipid profile', price: 20000, gst_rate_bp: 0, active: true, test_ids: [chol, trig] },
  });
  const patient = async (name) =>
    (await bridge(url, 'save_patient', {
      token,
      id: null,
      input: { name, sex: 'female', age: { years: 30, months: 0, days: 0 }, phone: '', address: '' },
    })).id;
  const book = async (name, items, payment = null) =>
    bridge(url, 'create_order', {
      token,
      input: { patient_id: await patient(name), department: '', notes: '', items, discount: 0, discount_reason: '', payment },
    });
  // The day's first order has two tubes, numbered like the day's first two
  // orders; the second order's number is therefore also the first's tube.
  const first = await book('Asha Verma', [
    { kind: 'test', id: chol },
    { kind: 'test', id: cbc },
  ]);
  const second = await book('Meena Das', [{ kind: 'test', id: t2 }]);
  const code = second.order.order_no;
  const tube = first.samples.find((s) => s.sample_no === code);
  check(tube !== undefined, `no tube of the first order is numbered ${code}`);
  const done = await book('Lakshmi Narayanan Subramaniam', [{ kind: 'test', id: t2 }], { amount: 4000, mode: 'cash', reference: '' });
  await completeOrder(url, token, done);

  const page = await signIn(context, url);
  const nav = page.getByRole('navigation', { name: 'Screens' });
  await nav.getByRole('button', { name: 'Lab board', exact: true }).click({ timeout: TIMEOUT_MS });

  // Completed: the tick keeps its size and the lines read across, so the
  // report can be handed over.
  const completed = page.getByRole('region', { name: 'Completed' });
  const doneRow = completed.locator('li').filter({ hasText: done.order.order_no });
  await doneRow.waitFor({ timeout: TIMEOUT_MS });
  for (const size of SIZES) {
    await page.setViewportSize(size);
    const tick = await doneRow.getByRole('checkbox').boundingBox();
    const row = await doneRow.boundingBox();
    const number = await doneRow.getByRole('button', { name: done.order.order_no }).boundingBox();
    check(tick.width < 30, `the tick is ${tick.width} px wide at ${size.width}`);
    check(row.height < 200, `the completed entry is ${row.height} px tall at ${size.width}`);
    check(number.height < 40 && number.width > 60, `the order number is drawn ${number.width}×${number.height}`);
  }
  await page.setViewportSize(SIZES[0]);
  await photograph(page, 'lab-board-completed', completed);
  await doneRow.getByRole('checkbox').check();
  await completed.getByRole('button', { name: 'Mark collected' }).click();
  await page.getByRole('region', { name: 'Collected' }).getByRole('button', { name: done.order.order_no }).waitFor({ timeout: TIMEOUT_MS });

  // The scan box, with the board on another day: both orders are offered,
  // each saying how it matched.
  const yesterday = new Date(Date.now() + 19800 * 1000 - 86400000).toISOString().slice(0, 10);
  await page.getByLabel('Day', { exact: true }).fill(yesterday);
  await expectText(page.getByRole('region', { name: 'Queue' }).locator('.count'), '0');
  const scan = page.getByLabel('Scan or type an order or tube number');
  await scan.fill(` ${code.toLowerCase()} `);
  await scan.press('Enter');
  await expectText(page.locator('.scan-note'), `2 orders match ${code} — choose one`);
  const matches = page.getByRole('list', { name: 'Matching orders' });
  const byNumber = matches.locator('li').filter({ hasText: 'Meena Das' });
  const byTube = matches.locator('li').filter({ hasText: 'Asha Verma' });
  await expectText(byNumber.locator('.mark'), 'Its order number');
  await expectText(byTube.locator('.mark'), 'One of its tubes (EDTA)');
  // The box keeps the focus: no match is chosen for the user.
  check(await scan.evaluate((box) => box === document.activeElement), 'the scan box lost the focus to the list');
  await photograph(page, 'lab-board-scan-choice');
  await byTube.getByRole('button', { name: first.order.order_no }).click();

  // The order page opens at its top on the next step: collecting a tube.
  const heading = page.getByRole('heading', { level: 1 });
  await heading.filter({ hasText: `Order ${first.order.order_no}` }).waitFor({ timeout: TIMEOUT_MS });
  await expectFocus(page, `button:Collect ${first.samples[0].sample_no}`);
  check((await page.locator('.app-main').evaluate((m) => m.scrollTop)) === 0, 'the order page did not open at its top');
  await photograph(page, 'order-page-start');

  // A new order: the patient's sex is asked for, not assumed.
  await nav.getByRole('button', { name: 'Lab board', exact: true }).click();
  await page.getByRole('button', { name: 'New order' }).click();
  await page.getByRole('button', { name: 'New patient' }).click();
  const form = page.getByRole('form', { name: 'New patient' });
  await expectText(form.getByLabel('Sex', { exact: true }).locator('option:checked'), 'Choose…');
  await form.getByLabel('Name', { exact: true }).fill('Ravi Kumar');
  await form.getByLabel('Age (years)', { exact: true }).fill('40');
  await form.getByRole('button', { name: 'Register patient' }).click();
  await expectText(form.getByRole('alert'), 'Choose the sex');
  await form.getByLabel('Sex', { exact: true }).selectOption('male');
  await form.getByRole('button', { name: 'Register patient' }).click();
  await page.getByText('Ravi Kumar', { exact: true }).waitFor({ timeout: TIMEOUT_MS });

  // The exact name is taken first; a test already on the order is refused
  // as the package holding it is added.
  const find = page.getByLabel('Add test or package', { exact: true });
  const lines = page.locator('.bill-table tbody tr');
  await find.fill('Test 2');
  await find.press('Enter');
  await expectText(lines.first().locator('td').first(), 'Test 2');
  await find.fill('chol');
  await find.press('Enter');
  await find.fill('lipid');
  await find.press('Enter');
  await expectText(
    page.getByRole('region', { name: 'Tests', exact: true }).getByRole('alert'),
    'Cholesterol is already included in Lipid profile — remove the separate Cholesterol test',
  );
  check((await lines.count()) === 2, 'the package was added beside its own test');
  await find.fill('');
  check((await page.getByRole('region', { name: 'Tests', exact: true }).getByRole('alert').count()) === 0, 'the refusal stays after the text changed');

  // A discount typed as a percentage: said beside the box, the tests and
  // the totals stay.
  const discount = page.getByLabel('Discount (₹)', { exact: true });
  await discount.fill('10%');
  await expectText(page.getByRole('region', { name: 'Payment', exact: true }).getByRole('alert'), 'Enter the discount in rupees, like 100 or 99.50');
  check((await lines.count()) === 2, 'the tests went away with the discount');
  await expectText(page.locator('.bill-summary .grand-total'), '₹120.00');
  await photograph(page, 'new-order-discount-refused', page.getByRole('region', { name: 'Tests', exact: true }));
  await discount.fill('10');
  await expectText(page.locator('.bill-summary .grand-total'), '₹110.00');
  check((await page.getByRole('region', { name: 'Payment', exact: true }).getByRole('alert').count()) === 0, 'the discount message stayed');

  // A message of Book order goes as soon as its field is fixed.
  const paid = page.getByLabel('Paid now (₹)', { exact: true });
  await paid.fill('abc');
  await page.getByRole('button', { name: 'Book order' }).click();
  const barError = page.locator('.action-bar .form-error');
  await expectText(barError, 'Payment: enter rupees, like 100 or 99.50');
  await paid.fill('50');
  await barError.waitFor({ state: 'detached', timeout: TIMEOUT_MS });

  // A reload with the order unsaved gets the browser's leave prompt; the
  // order stays when the user stays.
  const prompt = page.waitForEvent('dialog', { timeout: TIMEOUT_MS });
  const reload = page.reload({ timeout: 4000 }).catch(() => undefined);
  const asked = await prompt;
  check(asked.type() === 'beforeunload', `a ${asked.type()} dialog, not the leave prompt`);
  await asked.dismiss();
  await reload;
  check((await lines.count()) === 2, 'the unsaved order was dropped by the reload');

  // Back, by the browser or by Alt+Left, asks first too.
  const leaveDialog = page.getByRole('alertdialog', { name: 'Leave without saving?' });
  await page.goBack();
  await leaveDialog.waitFor({ timeout: TIMEOUT_MS });
  await leaveDialog.getByRole('button', { name: 'Stay' }).click();
  await find.press('Alt+ArrowLeft');
  await leaveDialog.waitFor({ timeout: TIMEOUT_MS });
  await leaveDialog.getByRole('button', { name: 'Stay' }).click();
  await heading.filter({ hasText: 'New order' }).waitFor();
  check((await lines.count()) === 2, 'the order was dropped after Stay');

  // Booked, Back goes to the screen before (the booking itself was
  // replaced by its order), and on past the first screen the page stays.
  await page.getByRole('button', { name: 'Book order' }).click();
  await heading.filter({ hasText: /^Order \d{10}/ }).waitFor({ timeout: TIMEOUT_MS });
  await page.goBack();
  await heading.filter({ hasText: 'Lab board' }).waitFor({ timeout: TIMEOUT_MS });
  // Press after press, as a hand does: each once the page has taken the last.
  for (let i = 0; i < 8; i++) {
    await page.goBack();
    await page.waitForFunction(() => history.state?.dvScreens === 3, null, { timeout: TIMEOUT_MS });
  }
  check(page.url() === url, `Back left the page for ${page.url()}`);
  await page.getByRole('navigation', { name: 'Screens' }).waitFor({ timeout: TIMEOUT_MS });
});

await runCases(cases);
