// Browser test of what is printed, as Chromium prints it: the bill on every
// paper the bill settings offer (both orientations, on top of an A4 sheet,
// on pre-printed stationery, corrected for the printer), the report and the
// tube labels. Each is laid out for print and measured — the header beside
// the logo, the lines in a table with right-aligned figures, the totals in
// two columns, the page size of the PDF Chromium makes — so a lost style
// sheet fails here. Also the notes of "Save PDF…" and "Print…" when the
// browser's print dialog stands in for the program.
//
//   node tests/browser/printing.mjs <path of dunmara-veyl> [folder]
// With a folder, every printed page is kept there as a PNG to look at.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, renameSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { bridge, expectText, runCases, startProgram, tempDir, TIMEOUT_MS } from './harness.mjs';

const LAB = 'Sunrise Diagnostics';
const PASSWORD = 'owner pass 1';
const SHOTS = process.argv[3] ? resolve(process.argv[3], 'printed') : null;
// The sentence of print.ts, BROWSER_PRINT_NOTE.
const BROWSER_NOTE = "The browser's print dialog opened: print from it, or choose “Save as PDF” there to keep a file.";
const REPORT_FOOTER = 'Results relate only to the sample received. Please correlate clinically.';

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const near = (a, b, tolerance = 0.5) => Math.abs(a - b) <= tolerance;

function pageSizesMm(pdf) {
  const info = execFileSync('pdfinfo', ['-l', '99', pdf], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const mm = (pt) => Math.round(((pt * 25.4) / 72) * 10) / 10;
  return [...info.matchAll(/Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/g)].map((m) => [mm(Number(m[1])), mm(Number(m[2]))]);
}

// Prints the page as Chromium does, answers the PDF's page sizes in mm, and
// keeps the first pages as PNGs when a folder was given.
async function printed(page, name) {
  const out = tempDir('printed');
  const pdf = join(out, `${name}.pdf`);
  await page.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
  const sizes = pageSizesMm(pdf);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    execFileSync('pdftoppm', ['-r', '110', '-png', '-l', '2', pdf, join(out, name)]);
    for (const f of readdirSync(out).filter((f) => f.endsWith('.png'))) renameSync(join(out, f), join(SHOTS, f));
  }
  return sizes;
}

function sizesAre(sizes, wanted, what) {
  const ok = sizes.length === wanted.length && sizes.every(([w, h], i) => near(w, wanted[i][0]) && near(h, wanted[i][1]));
  check(ok, `${what}: pages ${JSON.stringify(sizes)}, wanted ${JSON.stringify(wanted)}`);
}

// A logo drawn by the page itself: a dark square with a light bar, as PNG.
async function makeLogo(page) {
  return page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 96;
    canvas.height = 96;
    const g = canvas.getContext('2d');
    g.fillStyle = '#0f5c63';
    g.fillRect(0, 0, 96, 96);
    g.fillStyle = '#e8f0ef';
    g.fillRect(20, 40, 56, 16);
    return canvas.toDataURL('image/png');
  });
}

// In the page, with print media: helpers that give the boxes of a printed
// document's parts in mm from the top left of its sheet (`selector`, in the
// sheet of #print-root that is shown), and where the text inside them sits.
function installMeasures(selector) {
  const px = 96 / 25.4;
  const round = (v) => Math.round((v / px) * 100) / 100;
  const sheet = [...document.querySelectorAll('#print-root .print-sheet')].find((s) => !s.hidden).querySelector(selector);
  const origin = sheet.getBoundingClientRect();
  const rect = (r) => ({
    left: round(r.left - origin.left),
    right: round(r.right - origin.left),
    top: round(r.top - origin.top),
    bottom: round(r.bottom - origin.top),
    width: round(r.width),
    height: round(r.height),
  });
  const box = (el) => (el ? rect(el.getBoundingClientRect()) : null);
  const text = (el) => {
    if (!el) return null;
    const range = document.createRange();
    range.selectNodeContents(el);
    return rect(range.getBoundingClientRect());
  };
  const cell = (el) => ({ box: box(el), text: text(el), align: getComputedStyle(el).textAlign, content: el.textContent.trim() });
  const pairs = (dl) =>
    dl ? [...dl.querySelectorAll('dt')].map((dt) => ({ dt: cell(dt), dd: cell(dt.nextElementSibling) })) : [];
  window.__measureParts = { sheet, box, text, cell, pairs };
}

function measureBill() {
  const { sheet, box, text, cell, pairs } = window.__measureParts;
  const pages = [...sheet.querySelectorAll(':scope > .bill-page')];
  const page = pages[0];
  const header = page.querySelector('.bill-header');
  const table = page.querySelector('.bill-lines');
  const footer = page.querySelector('.bill-footer');
  return {
    paper: sheet.dataset.paper,
    pages: pages.map(box),
    content: box(page.querySelector('.bill')),
    first: box(page.querySelector('.bill').firstElementChild),
    font: getComputedStyle(page.querySelector('.bill')).fontFamily,
    header: header
      ? {
          box: box(header),
          logo: box(header.querySelector('.bill-logo')),
          name: text(header.querySelector('.bill-lab-name')),
          lines: [...header.querySelectorAll(':scope > div')].map(cell),
        }
      : null,
    title: cell(page.querySelector('.bill-title')),
    facts: pairs(page.querySelector('.bill-facts')),
    table: table
      ? {
          box: box(table),
          head: [...table.querySelectorAll('thead th')].map(cell),
          rows: [...table.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map(cell)),
        }
      : null,
    totals: { box: box(page.querySelector('.bill-totals')), pairs: pairs(page.querySelector('.bill-totals')) },
    footer: footer ? cell(footer) : null,
  };
}

// Facts and totals: each label with its value on one line, the value after it.
function sideBySide(pairs, what) {
  check(pairs.length > 0, `${what}: none`);
  for (const { dt, dd } of pairs) {
    check(near(dt.box.top, dd.box.top), `${what}: "${dt.content}" is not beside its value (${dt.box.top} / ${dd.box.top})`);
    check(dd.box.left >= dt.box.right - 0.1, `${what}: the value of "${dt.content}" is not after it`);
  }
}

// The checks every paper shares; `want` gives what the settings ask for.
function checkBill(m, want) {
  const name = want.name;
  check(m.paper === want.paper, `${name}: sheet of ${m.paper}`);
  check(m.pages.length === (want.copies ?? 1), `${name}: ${m.pages.length} copies`);
  const page = m.pages[0];
  const scale = want.scale ?? 1;
  check(near(page.left, want.shift ?? 0), `${name}: the bill starts ${page.left} mm from the sheet's left`);
  check(near(page.width, want.width * scale), `${name}: the bill is ${page.width} mm wide, wanted ${want.width * scale}`);

  // Clear of the paper's edge by the paper's margin.
  const inset = want.inset * scale;
  check(near(m.content.left - page.left, inset) && near(page.right - m.content.right, inset),
    `${name}: margins ${m.content.left - page.left} and ${page.right - m.content.right} mm, wanted ${inset}`);
  if (want.monospace) check(/Courier|Mono/.test(m.font), `${name}: type ${m.font}`);

  // The header: the logo on the left and the name beside it; receipts and
  // forms centre their lines.
  if (want.header === null) {
    check(m.header === null, `${name}: a header was printed`);
  } else if (want.header === 'beside') {
    check(m.header, `${name}: no header`);
    const { logo, name: lab } = m.header;
    check(logo && logo.right < lab.left, `${name}: the lab name is not beside the logo`);
    check(logo.top < lab.bottom && lab.top < logo.bottom, `${name}: the logo and the name are not on one line`);
    check(near(logo.height, want.logoMm * scale, 0.3), `${name}: logo ${logo.height} mm high, wanted ${want.logoMm * scale}`);
  } else {
    check(m.header, `${name}: no header`);
    check(JSON.stringify(m.header.lines.map((l) => l.content)) === JSON.stringify(want.header), `${name}: header ${JSON.stringify(m.header.lines.map((l) => l.content))}`);
    const middle = (m.content.left + m.content.right) / 2;
    for (const l of m.header.lines) check(near((l.text.left + l.text.right) / 2, middle, 1), `${name}: "${l.content}" is not centred`);
    check(Boolean(m.header.logo) === Boolean(want.logo), `${name}: logo ${m.header.logo ? 'printed' : 'missing'}`);
    if (m.header.logo) check(near((m.header.logo.left + m.header.logo.right) / 2, middle, 1), `${name}: the logo is not centred`);
  }
  if (want.offset !== undefined) {
    // The title keeps its own margin above it when no header comes first.
    const down = (want.edge + want.offset + (m.header ? 0 : 2)) * scale;
    check(near(m.first.top - page.top, down), `${name}: the bill starts ${m.first.top - page.top} mm down, wanted ${down}`);
  }
  check(near((m.title.text.left + m.title.text.right) / 2, (m.content.left + m.content.right) / 2, 1), `${name}: the title is not centred`);

  sideBySide(m.facts, `${name} facts`);

  // The lines: a table across the bill, the test left, its figures right.
  const t = m.table;
  check(near(t.box.left, m.content.left) && near(t.box.right, m.content.right), `${name}: the lines do not span the bill`);
  check(JSON.stringify(t.head.map((c) => c.content)) === JSON.stringify(want.columns), `${name}: columns ${JSON.stringify(t.head.map((c) => c.content))}`);
  check(t.rows.length === want.lines, `${name}: ${t.rows.length} lines`);
  for (const row of [t.head, ...t.rows]) {
    check(row.every((c) => near(c.box.top, row[0].box.top)), `${name}: a line's cells are not side by side`);
    const [first, ...figures] = row;
    check(first.align === 'left' && first.text.left - first.box.left < 1.5, `${name}: "${first.content}" is not at the left`);
    for (const c of figures) {
      check(c.align === 'right' && c.box.right - c.text.right < 1.5, `${name}: "${c.content}" is not right-aligned`);
    }
    check(near(row[row.length - 1].box.right, t.box.right), `${name}: the last column does not end at the bill's right`);
  }

  // The totals: labels and amounts in two columns, the amounts ending under
  // the lines' totals.
  sideBySide(m.totals.pairs, `${name} totals`);
  for (const { dd } of m.totals.pairs) {
    check(near(dd.text.right, t.box.right, 1), `${name}: the amount ${dd.content} ends at ${dd.text.right}, not under the totals (${t.box.right})`);
  }
  const labels = m.totals.pairs.map((p) => p.dt.box.left);
  check(labels.every((l) => near(l, labels[0])), `${name}: the totals' labels are not in one column`);

  if (want.footer === null) check(m.footer === null, `${name}: a footer was printed`);
  else check(m.footer && m.footer.content === want.footer, `${name}: footer ${JSON.stringify(m.footer?.content)}`);
}

const cases = [];
const test = (name, body) => cases.push({ name, body });

// One lab for every case: a logo, an order of two tests with a discount and a
// payment, its results submitted (no verification), so its report is ready.
let lab = null;
async function theLab(context) {
  if (lab) return lab;
  const { url } = await startProgram(tempDir('printing'));
  await bridge(url, 'setup', {
    input: { lab_name: LAB, display_name: 'Dr Rao', username: 'rao', password: PASSWORD, backup_password: 'backup pass 1' },
  });
  const { token } = await bridge(url, 'login', { username: 'rao', password: PASSWORD });
  await bridge(url, 'seed_catalog', { token });
  const page = await context.newPage();
  // The browser's print dialog is counted instead of shown.
  await page.addInitScript(() => {
    window.print = () => {
      window.__printed = (window.__printed ?? 0) + 1;
    };
  });
  await page.setViewportSize({ width: 1320, height: 840 });
  await page.goto(url);
  const settings = {
    ...(await bridge(url, 'get_settings', { token })),
    logo_data_url: await makeLogo(page),
    address: '12 MG Road, Kochi 682016',
    phone: '0484 2345678',
    email: 'desk@sunrise.example',
    gstin: '32ABCDE1234F1Z5',
    signatory_name: 'Dr Meera Iyer',
    signatory_qualification: 'MD Pathology',
  };
  await bridge(url, 'save_settings', { token, settings });
  const saved = await bridge(url, 'save_patient', {
    token,
    id: null,
    input: { name: 'Asha Verma', sex: 'female', age: { years: 34, months: 0, days: 0 }, phone: '9876500001', address: '' },
  });
  const tests = await bridge(url, 'list_tests', { token });
  const items = ['LIPID', 'FBS'].map((code) => ({ kind: 'test', id: tests.find((t) => t.code === code).id }));
  let d = await bridge(url, 'create_order', {
    token,
    input: {
      patient_id: typeof saved === 'string' ? saved : saved.id,
      department: '',
      notes: '',
      items,
      discount: 5000,
      discount_reason: 'staff',
      payment: { amount: 50000, mode: 'upi', reference: 'UTR 42' },
    },
  });
  const values = { 'Total Cholesterol': '200', Triglycerides: '150', 'HDL Cholesterol': '50' };
  const entries = d.tests
    .flatMap((t) => t.results)
    .filter((r) => r.formula === null)
    .map((r) => ({ result_id: r.id, value: values[r.name] ?? '95' }));
  d = await bridge(url, 'save_results', {
    token,
    input: { order_id: d.order.id, version: d.order.version, entries, tests: [], technician_note: '', submit: true },
  });
  check(d.order.status === 'completed', `the order is ${d.order.status}`);

  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  lab = { url, token, page, settings, order: d };
  return lab;
}

async function openOrder({ page, order }) {
  await page.getByRole('navigation', { name: 'Screens' }).getByRole('button', { name: 'Lab board', exact: true }).click({ timeout: TIMEOUT_MS });
  const scan = page.getByLabel('Scan or type an order or tube number');
  await scan.fill(order.order.order_no, { timeout: TIMEOUT_MS });
  await scan.press('Enter');
  await page.getByRole('heading', { level: 1 }).filter({ hasText: `Order ${order.order.order_no}` }).waitFor({ timeout: TIMEOUT_MS });
}

// Waits until the page has asked the browser to print once more.
async function printedOnceMore(page, press) {
  const before = await page.evaluate(() => window.__printed ?? 0);
  await press();
  await page.waitForFunction((n) => (window.__printed ?? 0) > n, before, { timeout: TIMEOUT_MS });
}

async function measured(page, selector, parts) {
  await page.emulateMedia({ media: 'print' });
  try {
    await page.evaluate(installMeasures, selector);
    return await page.evaluate(parts);
  } finally {
    await page.emulateMedia({ media: null });
  }
}

const PAGE_COLUMNS = ['Test', 'Amount', 'Discount', 'GST', 'Total'];
const RECEIPT_COLUMNS = ['Test', 'Amount', 'Total'];
const standard = (name, paper, settings, sheet, over = {}) => ({
  name,
  settings: { bill_paper: paper, ...settings },
  want: { paper, width: sheet[0], inset: 8, edge: 8, header: 'beside', columns: PAGE_COLUMNS, footer: REPORT_FOOTER, ...over },
  sheets: [sheet],
});

// Every paper of the bill settings, with what its print must look like. The
// logo's height is the size that suits the paper (by its area, A5 the
// measure), at the lab's 100 %.
const PAPERS = [
  standard('a5', 'a5', {}, [148, 210], { logoMm: 14, offset: 0 }),
  standard('a5-landscape', 'a5', { bill_orientation: 'landscape' }, [210, 148], { logoMm: 14 }),
  standard('a4', 'a4', {}, [210, 297], { logoMm: 15.4 }),
  standard('a4-landscape', 'a4', { bill_orientation: 'landscape' }, [297, 210], { logoMm: 15.4 }),
  standard('a6', 'a6', {}, [105, 148], { logoMm: 11.2 }),
  standard('a6-landscape', 'a6', { bill_orientation: 'landscape' }, [148, 105], { logoMm: 11.2 }),
  standard('custom', 'custom', { bill_custom_width_mm: 120, bill_custom_height_mm: 180 }, [120, 180], { logoMm: 11.7 }),
  standard('custom-landscape', 'custom', { bill_custom_width_mm: 120, bill_custom_height_mm: 180, bill_orientation: 'landscape' }, [180, 120], { logoMm: 11.7 }),
  // Small paper on top of an A4 sheet: A4 to the printer, the bill A5 wide.
  standard('a5-top-of-a4', 'a5', { bill_placement: 'a4-top' }, [210, 297], { width: 148, logoMm: 14 }),
  // Pre-printed stationery: no header, no footer, room above and below; a
  // larger logo setting changes nothing when no header is printed.
  standard('a5-preprinted', 'a5', { bill_hide_header: true, bill_hide_footer: true, bill_content_offset_mm: 30, bill_content_bottom_offset_mm: 20, bill_logo_scale: 150 }, [148, 210], { header: null, footer: null, offset: 30 }),
  // The lab's sizes and the printer correction of A4 and A5 pages.
  standard('a4-corrected', 'a4', { bill_logo_scale: 150, printer_shift_mm: 5, printer_scale_pct: 90 }, [210, 297], { logoMm: 23.1, shift: 5, scale: 0.9 }),
  {
    name: 'thermal-80',
    settings: { bill_paper: 'thermal_80', thermal_show_logo: true, thermal_header_lines: `${LAB}\n12 MG Road, Kochi`, printer_shift_mm: 5 },
    want: { paper: 'thermal_80', width: 72, inset: 1.5, edge: 3, header: [LAB, '12 MG Road, Kochi'], logo: true, columns: RECEIPT_COLUMNS, footer: 'Thank you · Get well soon', offset: 0 },
    // The roll keeps the printer's own paper.
    sheets: null,
  },
  {
    name: 'thermal-58',
    settings: { bill_paper: 'thermal_58', thermal_show_logo: true, thermal_footer_text: '' },
    want: { paper: 'thermal_58', width: 48, inset: 1.5, header: [LAB], logo: false, columns: RECEIPT_COLUMNS, footer: null },
    sheets: null,
  },
  {
    name: 'dot-matrix-half',
    settings: { bill_paper: 'dot_matrix_half', dot_matrix_copies: 2, dot_matrix_footer_text: 'Subject to Kochi jurisdiction', bill_content_offset_mm: 15 },
    want: { paper: 'dot_matrix_half', width: 241.3, inset: 10, edge: 8, header: null, columns: PAGE_COLUMNS, footer: 'Subject to Kochi jurisdiction', copies: 2, monospace: true, offset: 15 },
    sheets: [[241.3, 139.7], [241.3, 139.7]],
  },
  {
    name: 'dot-matrix-full',
    settings: { bill_paper: 'dot_matrix_full', dot_matrix_hide_header: false, dot_matrix_header_lines: `${LAB.toUpperCase()}\n12 MG ROAD, KOCHI` },
    want: { paper: 'dot_matrix_full', width: 241.3, inset: 10, header: [LAB.toUpperCase(), '12 MG ROAD, KOCHI'], logo: false, columns: PAGE_COLUMNS, footer: null, monospace: true },
    sheets: [[241.3, 279.4]],
  },
];

test('the bill keeps its layout on every paper, orientation and stationery', async (context) => {
  const l = await theLab(context);
  const { page, url, token } = l;
  await openOrder(l);
  const printBill = page.getByRole('region', { name: 'Bill' }).getByRole('button', { name: 'Print bill' });
  const failures = [];
  for (const { name, settings, want, sheets } of PAPERS) {
    await bridge(url, 'save_settings', { token, settings: { ...l.settings, ...settings } });
    await printedOnceMore(page, () => printBill.click());
    try {
      checkBill(await measured(page, '.bill-sheet', measureBill), { name, lines: 2, ...want });
      const sizes = await printed(page, `bill-${name}`);
      if (sheets) sizesAre(sizes, sheets, name);
    } catch (error) {
      failures.push(error.message);
    }
  }
  await bridge(url, 'save_settings', { token, settings: l.settings });
  check(failures.length === 0, failures.join('\n'));
});

function measureReport() {
  const { sheet, box, text, cell, pairs } = window.__measureParts;
  const letterhead = sheet.querySelector('.letterhead');
  const results = sheet.querySelector('.report-results');
  return {
    sheet: box(sheet),
    letterhead: {
      box: box(letterhead),
      logo: box(letterhead.querySelector('img')),
      name: text(letterhead.querySelector('.letterhead-name')),
      details: [...letterhead.querySelectorAll('.letterhead-details div')].map(cell),
    },
    facts: pairs(sheet.querySelector('.report-header dl')),
    qr: box(sheet.querySelector('.report-qr')),
    results: {
      box: box(results),
      head: [...results.querySelectorAll('thead th')].map(cell),
      rows: [...results.querySelectorAll('tr.report-row, tr.report-test.single')].map((tr) => [...tr.children].map(cell)),
    },
    footer: box(sheet.querySelector('.report-footer')),
  };
}

// On A5 the letterhead's details may go under the name; on A4 they stand beside it.
function checkReport(m, width, what) {
  check(near(m.sheet.width, width), `${what}: the report is ${m.sheet.width} mm wide`);
  const { logo, name, details } = m.letterhead;
  check(logo && logo.right < name.left && logo.top < name.bottom && name.top < logo.bottom, `${what}: the lab name is not beside the logo`);
  check(details.length > 0, `${what}: no letterhead details`);
  if (width >= 210) {
    check(details.every((d) => d.box.left > name.right), `${what}: the details are not beside the name`);
    check(details.every((d) => near(d.text.right, m.letterhead.box.right, 5)), `${what}: the details are not at the right`);
  }
  // The patient's facts in two columns of label and value.
  sideBySide(m.facts, `${what} facts`);
  const [nameFact, labNo] = m.facts;
  check(near(nameFact.dt.box.top, labNo.dt.box.top) && labNo.dt.box.left > nameFact.dd.box.left, `${what}: the facts are not in two columns`);
  check(m.qr && near(m.qr.width, 22) && near(m.qr.height, 22), `${what}: QR code ${JSON.stringify(m.qr)}`);
  // The results: a table across the page, test, result, unit and range.
  const r = m.results;
  check(near(r.box.width, width - 20, 1), `${what}: the results are ${r.box.width} mm wide`);
  check(JSON.stringify(r.head.map((c) => c.content)) === '["Test","Result","Unit","Reference range"]', `${what}: columns ${JSON.stringify(r.head.map((c) => c.content))}`);
  check(near(r.head[0].box.width, r.box.width * 0.4, 1), `${what}: the test column is ${r.head[0].box.width} mm`);
  check(r.rows.length >= 4, `${what}: ${r.rows.length} result rows`);
  for (const row of r.rows) {
    check(row.length === 4 && row.every((c, i) => near(c.box.top, row[0].box.top) && near(c.box.left, r.head[i].box.left)), `${what}: a result row is not under the columns`);
  }
  check(m.footer && m.footer.top > r.box.bottom, `${what}: no footer under the results`);
}

test('the report keeps its layout on A4 and A5; Save PDF… says the browser took the page', async (context) => {
  const l = await theLab(context);
  const { page, url, token } = l;
  await openOrder(l);
  await page.getByRole('button', { name: 'Report', exact: true }).click();
  const print = page.getByRole('button', { name: 'Print…' });
  await printedOnceMore(page, () => print.click({ timeout: TIMEOUT_MS }));
  await page.locator('#print-root .report-qr').waitFor({ state: 'attached', timeout: TIMEOUT_MS });
  checkReport(await measured(page, '.report-sheet', measureReport), 210, 'A4');
  sizesAre(await printed(page, 'report-a4'), [[210, 297]], 'A4 report');
  await expectText(page.getByRole('status').filter({ hasText: 'print dialog' }), BROWSER_NOTE);

  await bridge(url, 'save_settings', { token, settings: { ...l.settings, paper: 'A5' } });
  await printedOnceMore(page, () => print.click());
  checkReport(await measured(page, '.report-sheet', measureReport), 148, 'A5');
  sizesAre(await printed(page, 'report-a5'), [[148, 210]], 'A5 report');
  await bridge(url, 'save_settings', { token, settings: l.settings });

  // Save PDF… in the browser: the program has no window to print, so the
  // browser's dialog opens and the screen says so; no file is claimed.
  const folder = tempDir('report-pdf');
  const file = join(folder, 'report.pdf');
  await page.getByRole('button', { name: 'Save PDF…' }).click();
  const prompt = page.getByRole('dialog', { name: 'Save the report as PDF' });
  await prompt.getByLabel('Save to this path (.pdf)').fill(file, { timeout: TIMEOUT_MS });
  await printedOnceMore(page, () => prompt.getByRole('button', { name: 'OK' }).click());
  await expectText(page.locator('.report-screen [role=status]'), BROWSER_NOTE);
  check(!existsSync(file), 'a PDF file was written');
});

function measureLabels() {
  const { sheet, box, text } = window.__measureParts;
  return [...sheet.querySelectorAll('.label-row')].map((row) => ({
    box: box(row),
    labels: [...row.querySelectorAll('.tube-label')].map((label) => ({
      box: box(label),
      name: text(label.querySelector('.label-name')),
      bars: box(label.querySelector('.label-bars')),
      number: text(label.querySelector('.label-number')),
    })),
  }));
}

function checkLabels(rows, { width, height, columns, gap, tubes }, what) {
  check(rows.length === Math.ceil(tubes / columns), `${what}: ${rows.length} rows`);
  for (const row of rows) {
    check(near(row.box.width, columns * width + (columns - 1) * gap) && near(row.box.height, height), `${what}: a row of ${row.box.width} × ${row.box.height} mm`);
    row.labels.forEach((label, i) => {
      check(near(label.box.width, width) && near(label.box.height, height), `${what}: a label of ${label.box.width} × ${label.box.height} mm`);
      check(near(label.box.top, row.box.top) && near(label.box.left, row.box.left + i * (width + gap)), `${what}: the labels are not side by side`);
      // Name, barcode and number from top to bottom, all inside the label.
      const order = [label.name.top, label.bars.top, label.number.top];
      check(order[0] < order[1] && order[1] < order[2], `${what}: name, barcode and number are out of order: ${JSON.stringify(label)}`);
      check(label.number.bottom <= label.box.bottom + 0.5 && label.bars.height > height * 0.25, `${what}: the barcode is ${label.bars.height} mm high: ${JSON.stringify(label)}`);
      check(near(label.bars.width, width - 2, 0.5), `${what}: the barcode is ${label.bars.width} mm wide`);
    });
  }
}

test('the tube labels keep their layout, one and two across; their notes say the browser took the page', async (context) => {
  const l = await theLab(context);
  const { page, url, token, order } = l;
  const tubes = order.samples.length;
  check(tubes === 2, `${tubes} tubes`);
  const dialog = page.getByRole('dialog', { name: `Tube labels · Order ${order.order.order_no}` });
  const printLabels = async () => {
    await openOrder(l);
    await page.getByRole('button', { name: 'Print labels' }).click({ timeout: TIMEOUT_MS });
    await printedOnceMore(page, () => dialog.getByRole('button', { name: 'Print…' }).click({ timeout: TIMEOUT_MS }));
    await expectText(dialog.getByRole('status'), BROWSER_NOTE);
  };

  await printLabels();
  checkLabels(await measured(page, '.label-sheet', measureLabels), { width: 50, height: 25, columns: 1, gap: 0, tubes }, 'one across');
  sizesAre(await printed(page, 'labels-one-across'), [[50, 25], [50, 25]], 'one across');

  // Save PDF… in the browser: the same sentence, and no file.
  const folder = tempDir('labels-pdf');
  const file = join(folder, 'labels.pdf');
  await dialog.getByRole('button', { name: 'Save PDF…' }).click();
  const prompt = page.getByRole('dialog', { name: 'Save the labels as PDF' });
  await prompt.getByLabel('Save to this path (.pdf)').fill(file, { timeout: TIMEOUT_MS });
  await printedOnceMore(page, () => prompt.getByRole('button', { name: 'OK' }).click());
  await expectText(dialog.getByRole('status'), BROWSER_NOTE);
  check(!existsSync(file), 'a PDF file was written');
  await dialog.getByRole('button', { name: 'Close' }).click();

  await bridge(url, 'save_settings', {
    token,
    settings: { ...l.settings, label_width_mm: 38, label_height_mm: 19, label_columns: 2, label_gap_mm: 3 },
  });
  // The dialog reads the label settings once per page.
  await page.reload();
  await page.getByLabel('Username', { exact: true }).fill('rao', { timeout: TIMEOUT_MS });
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await printLabels();
  checkLabels(await measured(page, '.label-sheet', measureLabels), { width: 38, height: 19, columns: 2, gap: 3, tubes }, 'two across');
  sizesAre(await printed(page, 'labels-two-across'), [[79, 19]], 'two across');
  await bridge(url, 'save_settings', { token, settings: l.settings });
});

await runCases(cases);
