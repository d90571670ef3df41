// Browser test of a front desk's day: the scan box after a code that named
// nothing and after one that named two orders, a row of tubes collected by
// Enter alone, a pasted 300-character name on every screen it reaches at the
// smallest window, and money written one way on every screen. Photographs
// what it checks at both window sizes when given a folder.
//
//   node tests/browser/desk.mjs <path of dunmara-veyl> [screenshot folder]
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const PASSWORD = 'owner pass 1';
const SHOTS = process.argv[3];
const USUAL = { width: 1320, height: 840 };
const SMALLEST = { width: 1024, height: 680 };

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function photograph(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  for (const size of [USUAL, SMALLEST]) {
    await page.setViewportSize(size);
    await page.waitForTimeout(150);
    await page.screenshot({ path: join(SHOTS, `${name}-${size.width}x${size.height}.png`) });
  }
  await page.setViewportSize(USUAL);
}

async function saveTest(url, token, code, name, sampleType, price) {
  return bridge(url, 'save_test', {
    token,
    input: {
      test: { code, name, category: 'Biochemistry', sample_type: sampleType, method: '', price, gst_rate_bp: 0, tat_minutes: 60, sort_order: 0, active: true },
      parameters: [{ name, unit: 'u', result_kind: { kind: 'numeric', decimals: 1 }, normal_text: '', remarks: '', ranges: [] }],
    },
  });
}

// A new lab; answers the owner's token and a booking helper.
async function setUpLab(url) {
  await bridge(url, 'setup', {
    input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  const patient = async (name, sex, years, address = '') =>
    (await bridge(url, 'save_patient', {
      token,
      id: null,
      input: { name, sex, age: { years, months: 0, days: 0 }, phone: '9876500001', address },
    })).id;
  const book = async (patientId, items, { referrer = null, payment = null } = {}) =>
    bridge(url, 'create_order', {
      token,
      input: { patient_id: patientId, referrer_id: referrer, department: '', notes: '', items, discount: 0, discount_reason: '', payment },
    });
  return { token, patient, book };
}

async function signIn(context, url) {
  const page = await context.newPage();
  await page.setViewportSize(USUAL);
  await page.goto(url);
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('navigation', { name: 'Screens' }).waitFor({ timeout: TIMEOUT_MS });
  return page;
}

const focusedIs = (locator) => locator.evaluate((el) => el === document.activeElement);

async function expectFocused(locator, what) {
  for (let waited = 0; !(await focusedIs(locator)); waited += 50) {
    check(waited < TIMEOUT_MS, `${what} has no focus; ${await locator.page().evaluate(() => document.activeElement?.outerHTML.slice(0, 120))} has`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The box has the focus and all of its text selected (or none to select),
// so that a scanner's next code replaces what it holds.
async function expectReadyForNextCode(box) {
  await expectFocused(box, 'the scan box');
  const { value, start, end } = await box.evaluate((el) => ({ value: el.value, start: el.selectionStart, end: el.selectionEnd }));
  check(start === 0 && end === value.length, `the scan box holds ${JSON.stringify(value)} with ${start}..${end} selected`);
}

// A scanner types the code and Enter.
async function scanCode(page, code) {
  await page.keyboard.type(code);
  await page.keyboard.press('Enter');
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

test('the scan box after a code that named nothing, and the pick list with Enter', async (context) => {
  const { url } = await startProgram(tempDir('desk-scan'));
  const { token, patient, book } = await setUpLab(url);
  const chol = await saveTest(url, token, 'CHOL', 'Cholesterol', 'Serum', 8000);
  const cbc = await saveTest(url, token, 'CBC', 'Blood count', 'EDTA', 30000);
  // Lakshmi's order has two tubes numbered like the day's first two orders,
  // so Rahul's order number is also her second tube's.
  const lakshmi = await book(await patient('Lakshmi Iyer', 'female', 34), [
    { kind: 'test', id: chol },
    { kind: 'test', id: cbc },
  ]);
  const rahul = await book(await patient('Rahul Menon', 'male', 41), [{ kind: 'test', id: chol }]);
  const both = rahul.order.order_no;
  check(lakshmi.samples.some((s) => s.sample_no === both), `no tube of Lakshmi's order is numbered ${both}`);
  const lakshmiOnly = lakshmi.order.order_no;
  check(!rahul.samples.some((s) => s.sample_no === lakshmiOnly), 'the first order number names two orders');

  const page = await signIn(context, url);
  const nav = page.getByRole('navigation', { name: 'Screens' });
  const heading = page.getByRole('heading', { level: 1 });
  await nav.getByRole('button', { name: 'Lab board', exact: true }).click();
  const box = page.getByLabel('Scan or type an order or tube number');
  const note = page.locator('.scan-note');
  await expectReadyForNextCode(box);

  // A label that names nothing: said, and the next scan is read alone.
  await scanCode(page, '2612189999');
  await expectText(note, 'No order or tube 2612189999');
  await expectReadyForNextCode(box);
  await scanCode(page, lakshmiOnly);
  await heading.filter({ hasText: `Order ${lakshmiOnly}` }).waitFor({ timeout: TIMEOUT_MS });

  // Back on the board the box is empty and ready.
  await page.keyboard.press('Alt+ArrowLeft');
  await heading.filter({ hasText: 'Lab board' }).waitFor({ timeout: TIMEOUT_MS });
  await expectReadyForNextCode(box);
  check((await box.inputValue()) === '', `the box holds ${await box.inputValue()} on return`);

  // A code that names two orders lists both with age and sex; no match
  // has the focus and Enter opens neither.
  await scanCode(page, both);
  await expectText(note, `2 orders match ${both} — choose one`);
  const matches = page.getByRole('list', { name: 'Matching orders' });
  const hers = matches.locator('li').filter({ hasText: 'Lakshmi Iyer' });
  const his = matches.locator('li').filter({ hasText: 'Rahul Menon' });
  await hers.getByText('34 y female', { exact: true }).waitFor({ timeout: TIMEOUT_MS });
  await his.getByText('41 y male', { exact: true }).waitFor();
  await expectReadyForNextCode(box);
  await photograph(page, 'desk-scan-choice');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(300);
  check((await heading.textContent()).trim() === 'Lab board', `Enter opened ${await heading.textContent()}`);
  check(await matches.isVisible(), 'the list went on Enter');
  await expectReadyForNextCode(box);
  check((await matches.locator('button:focus').count()) === 0, 'a match has the focus');

  // The arrow keys choose; Escape goes back to the box.
  await page.keyboard.press('ArrowDown');
  await expectFocused(his.getByRole('button', { name: both }), 'the newer booking');
  await page.keyboard.press('Escape');
  await expectReadyForNextCode(box);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await expectFocused(hers.getByRole('button', { name: lakshmiOnly }), "Lakshmi's order");
  await page.keyboard.press('Enter');
  await heading.filter({ hasText: `Order ${lakshmiOnly}` }).waitFor({ timeout: TIMEOUT_MS });
  await page.close();
});

test('collecting a row of tubes by Enter alone', async (context) => {
  const { url } = await startProgram(tempDir('desk-tubes'));
  const { token, patient, book } = await setUpLab(url);
  const items = [];
  for (const [code, name, type] of [
    ['GLU', 'Blood sugar', 'Fluoride'],
    ['CBC', 'Blood count', 'EDTA'],
    ['URINE', 'Urine routine', 'Urine'],
  ]) {
    items.push({ kind: 'test', id: await saveTest(url, token, code, name, type, 10000) });
  }
  const booked = await book(await patient('Asha Verma', 'female', 30), items);
  const tubes = booked.samples.map((s) => s.sample_no);
  check(tubes.length === 3, `${tubes.length} tubes`);

  const page = await signIn(context, url);
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('button', { name: 'Lab board', exact: true }).click();
  await page.getByRole('region', { name: 'Queue' }).getByRole('button', { name: booked.order.order_no }).click({ timeout: TIMEOUT_MS });
  const rows = page.getByRole('region', { name: 'Tubes' }).locator('tbody tr');
  await expectFocused(page.getByRole('button', { name: `Collect ${tubes[0]}` }), `Collect ${tubes[0]}`);
  for (let i = 0; i < tubes.length; i++) {
    await page.keyboard.press('Enter');
    await rows.nth(i).getByText(/^Collected /).waitFor({ timeout: TIMEOUT_MS });
    const next = i + 1 < tubes.length ? page.getByRole('button', { name: `Collect ${tubes[i + 1]}` }) : page.getByRole('button', { name: 'Start testing' });
    await expectFocused(next, i + 1 < tubes.length ? `Collect ${tubes[i + 1]}` : 'Start testing');
  }
  check((await page.locator('.app-main').evaluate((m) => m.scrollTop)) === 0, 'the page scrolled away from the tubes');
  await page.close();
});

// Everything of the screen within the window: nothing scrolls sideways, no
// button lies beyond the screen's right edge, and `bar` (the screen's Save)
// is in view.
async function expectAllInView(page, what, bar = null) {
  const found = await page.evaluate(() => {
    const main = document.querySelector('.app-main');
    const edge = main.getBoundingClientRect().right;
    const outside = [...document.querySelectorAll('.app-main button, .dialog button')]
      .filter((b) => b.offsetParent !== null)
      .map((b) => [b.textContent.trim().slice(0, 40), b.getBoundingClientRect()])
      .filter(([, r]) => r.right > edge + 0.5 || r.left < 0)
      .map(([text, r]) => `${text} ${Math.round(r.left)}..${Math.round(r.right)}`);
    return {
      page: document.documentElement.scrollWidth - window.innerWidth,
      main: main.scrollWidth - main.clientWidth,
      outside,
    };
  });
  check(found.page <= 0 && found.main <= 0, `${what} scrolls sideways by ${Math.max(found.page, found.main)} px`);
  check(found.outside.length === 0, `${what}: buttons beyond the edge: ${found.outside.join('; ')}`);
  if (bar) {
    const box = await bar.boundingBox();
    const size = page.viewportSize();
    check(box && box.y >= 0 && box.y + box.height <= size.height && box.x + box.width <= size.width, `${what}: ${await bar.textContent()} is out of view`);
  }
}

test('a pasted 300-character name at 1024×680: every button in view, nothing sideways', async (context) => {
  const { url } = await startProgram(tempDir('desk-long'));
  const { token, patient, book } = await setUpLab(url);
  // Pasted names: a few words, then a run with no space in it.
  const run = 'VenkataSubrahmanyaLakshminarayanaRamachandraSivasubramanian'.repeat(6);
  const longName = `Venkata Subrahmanya ${run}`.slice(0, 300);
  // A patient's name is kept to 120 characters; a doctor's and a staff
  // member's are not.
  const patientName = longName.slice(0, 120);
  // A pasted address: one run with no space in it.
  const address = 'Flat-12B,Sri-Lakshmi-Residency,'.repeat(8);
  const glu = await saveTest(url, token, 'GLU', 'Glucose fasting and two-hour post-prandial with urine sugar (GTT)', 'Fluoride', 25000);
  const doctor = await bridge(url, 'save_referrer', { token, id: null, name: `Dr ${longName}`, phone: '', active: true });
  const booked = await book(await patient(patientName, 'female', 52, address), [{ kind: 'test', id: glu }], { referrer: doctor });
  await bridge(url, 'save_user', {
    token,
    id: null,
    input: { username: 'venkata', display_name: longName, roles: ['reception'], active: true, qualification: '', registration_no: '', password: 'first pass 1' },
  });

  const page = await signIn(context, url);
  await page.setViewportSize(SMALLEST);
  const nav = page.getByRole('navigation', { name: 'Screens' });
  const go = async (screen, ready) => {
    await nav.getByRole('button', { name: screen, exact: true }).click();
    await ready.waitFor({ timeout: TIMEOUT_MS });
  };

  await go('Staff', page.getByRole('button', { name: longName }));
  await expectAllInView(page, 'Staff');
  await photograph(page, 'desk-long-staff');
  await page.setViewportSize(SMALLEST);
  await page.getByRole('button', { name: longName }).click();
  const save = page.getByRole('button', { name: 'Save changes' });
  await save.waitFor({ timeout: TIMEOUT_MS });
  await expectAllInView(page, 'the staff page', save);
  await photograph(page, 'desk-long-user-page');
  await page.setViewportSize(SMALLEST);

  await go('Lab board', page.getByRole('region', { name: 'Queue' }).getByRole('button', { name: booked.order.order_no }));
  await expectAllInView(page, 'the board');
  await page.getByRole('region', { name: 'Queue' }).getByRole('button', { name: booked.order.order_no }).click();
  await page.getByRole('heading', { name: `Order ${booked.order.order_no}` }).waitFor({ timeout: TIMEOUT_MS });
  await expectAllInView(page, 'the order page');
  await photograph(page, 'desk-long-order-page');
  await page.setViewportSize(SMALLEST);
  await page.getByRole('button', { name: 'Edit patient' }).click();
  const edit = page.getByRole('dialog');
  await edit.waitFor({ timeout: TIMEOUT_MS });
  await expectAllInView(page, 'Edit patient');
  await page.keyboard.press('Escape');

  await go('History', page.getByRole('table').getByRole('button', { name: booked.order.order_no }));
  await expectAllInView(page, 'History');
  await photograph(page, 'desk-long-history');
  await page.setViewportSize(SMALLEST);
  await go('Doctors', page.getByRole('row', { name: /Dr Venkata/ }));
  await expectAllInView(page, 'Doctors');
  await go('Lab board', page.getByRole('button', { name: 'New order' }));
  await page.getByRole('button', { name: 'New order' }).click();
  await page.getByLabel('Find patient', { exact: true }).fill('Venkata');
  await page.getByRole('button', { name: patientName }).first().click({ timeout: TIMEOUT_MS });
  const book2 = page.getByRole('button', { name: 'Book order' });
  await expectAllInView(page, 'New order', book2);
  await photograph(page, 'desk-long-new-order');
  await page.close();
});

// An amount as every screen shows it: the rupee sign, Indian grouping, two
// decimals, and drawn on one line.
const MONEY = /^-?₹(\d{1,2},)?(\d{2},)*\d{1,3}\.\d{2}$/;
async function expectMoney(locator, wanted) {
  await expectText(locator, wanted);
  check(MONEY.test(wanted), `${wanted} is not the money format`);
  const lines = await locator.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  });
  check(lines === 1, `${wanted} is drawn on ${lines} lines`);
}

test('money written one way on every screen', async (context) => {
  const { url } = await startProgram(tempDir('desk-money'));
  const { token, patient, book } = await setUpLab(url);
  const check1 = await saveTest(url, token, 'EXEC', 'Executive health check', 'Serum', 1143430);
  await saveTest(url, token, 'THY', 'Thyroid profile', 'Serum', 298000);
  const doctor = await bridge(url, 'save_referrer', { token, id: null, name: 'Dr Mehta', phone: '', active: true });
  const booked = await book(await patient('Asha Verma', 'female', 30), [{ kind: 'test', id: check1 }], {
    referrer: doctor,
    payment: { amount: 100000, mode: 'cash', reference: '' },
  });
  const orderNo = booked.order.order_no;

  const page = await signIn(context, url);
  const nav = page.getByRole('navigation', { name: 'Screens' });
  const go = (screen) => nav.getByRole('button', { name: screen, exact: true }).click();
  const bothSizes = async (check) => {
    for (const size of [USUAL, SMALLEST]) {
      await page.setViewportSize(size);
      await check();
    }
    await page.setViewportSize(USUAL);
  };

  await go('Lab board');
  await bothSizes(() => expectText(page.getByRole('region', { name: 'Queue' }).locator('.due-mark'), 'Due ₹10,434.30'));

  await go('History');
  const row = page.getByRole('row').filter({ hasText: orderNo });
  await bothSizes(async () => {
    await expectMoney(row.locator('td.money').nth(0), '₹11,434.30');
    await expectMoney(row.locator('td.money').nth(1), '₹10,434.30');
  });
  await photograph(page, 'desk-money-history');

  await go('Doctors');
  await bothSizes(() => expectText(page.getByRole('row', { name: /Dr Mehta/ }).locator('.stats-text'), '1 order · ₹11,434.30'));

  await go('Price list');
  await bothSizes(async () => {
    await expectMoney(page.getByRole('row', { name: /Executive health check/ }).locator('td').last(), '₹11,434.30');
    await expectMoney(page.getByRole('row', { name: /Thyroid profile/ }).locator('td').last(), '₹2,980.00');
  });

  await go('Lab board');
  await page.getByRole('region', { name: 'Queue' }).getByRole('button', { name: orderNo }).click();
  const bill = page.getByRole('region', { name: 'Bill' });
  await bothSizes(async () => {
    await expectMoney(bill.locator('dd.grand-total'), '₹11,434.30');
    await expectMoney(bill.locator('dd.due'), '₹10,434.30');
    await expectMoney(bill.locator('tbody td').nth(1), '₹11,434.30');
  });
  await photograph(page, 'desk-money-order-bill');
  await bill.getByRole('button', { name: 'Take payment' }).click();
  const dialog = page.getByRole('dialog');
  await expectMoney(dialog.locator('.bill-summary dd').first(), '₹11,434.30');
  check((await dialog.getByLabel('Amount (₹)').inputValue()) === '10434.30', 'the typed amount is not offered as typed');
  await page.keyboard.press('Escape');

  await go('Lab board');
  await page.getByRole('button', { name: 'New order' }).click();
  await page.getByLabel('Add test or package', { exact: true }).fill('Thyroid');
  await page.getByLabel('Add test or package', { exact: true }).press('Enter');
  await bothSizes(() => expectMoney(page.locator('.bill-summary .grand-total'), '₹2,980.00'));
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Leave without saving' }).click();

  await go('Collection');
  await bothSizes(() => expectMoney(page.locator('.collection-figures dd').first(), '₹1,000.00'));

  await go('Analytics');
  const billed = page.getByLabel('Key figures').locator('.kpi-card').filter({ hasText: 'Billed' }).locator('.kpi-value');
  await bothSizes(() => expectMoney(billed, '₹11,434.30'));
  await page.close();
});

await runCases(cases);
