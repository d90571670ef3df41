import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { DEFAULT_LAB_SETTINGS } from '../../src/settings/labSettings';
import { ReportSheet } from '../../src/screens/results/ReportSheet';
import {
  NO_EDITS,
  hasEdits,
  reportPaper,
  saveInput,
  type ReportData,
  type ResultRow,
  type SheetDetail,
  type SheetTest,
} from '../../src/screens/results/results';

const row = (id: string, value: string, extra: Partial<ResultRow> = {}): ResultRow => ({
  id,
  version: 1,
  order_test_id: 't1',
  name: `Row ${id}`,
  code: '',
  result_kind: { kind: 'numeric', decimals: 0 },
  formula: null,
  normal_text: '',
  position: 0,
  value,
  flag: 'none',
  source: 'manual',
  range_text: '',
  unit: 'mg/dL',
  delta_alert: false,
  unit_overridden: false,
  ref_override: null,
  ...extra,
}) as ResultRow;

const test = (id: string, results: ResultRow[], extra: Partial<SheetTest> = {}): SheetTest =>
  ({
    id,
    version: 1,
    test_name: `Test ${id}`,
    skipped: false,
    skip_reason: null,
    comment: '',
    results,
    ...extra,
  }) as SheetTest;

const detail = (status: string, tests: SheetTest[]): SheetDetail =>
  ({
    order: { id: 'o1', version: 7, status, technician_note: 'kept note', order_no: '2612160001' },
    tests,
  }) as unknown as SheetDetail;

describe('the save sends only the user changes', () => {
  const d = detail('testing', [test('t1', [row('a', '100'), row('b', ''), row('c', '5')])]);

  it('leaves out untouched rows and rows typed back to their stored value', () => {
    const input = saveInput(d, { ...NO_EDITS, values: { a: '100', b: '42' } }, false, '');
    expect(input.entries).toEqual([{ result_id: 'b', value: '42' }]);
    expect(input).toMatchObject({ order_id: 'o1', version: 7, tests: [], overrides: [], technician_note: 'kept note' });
    expect(input.amendment_reason).toBeNull();
    expect(hasEdits(d, { ...NO_EDITS, values: { a: '100' } })).toBe(false);
    expect(hasEdits(d, { ...NO_EDITS, values: { a: '' } })).toBe(true);
  });

  it('sends a cleared value as the empty text', () => {
    expect(saveInput(d, { ...NO_EDITS, values: { c: '' } }, true, '').entries).toEqual([{ result_id: 'c', value: '' }]);
  });

  it('sends only tests whose skip or comment changed; a blank skip reason is null', () => {
    const edits = {
      ...NO_EDITS,
      tests: { t1: { skipped: true, skip_reason: ' ', comment: '' } },
    };
    expect(saveInput(d, edits, false, '').tests).toEqual([{ order_test_id: 't1', skipped: true, skip_reason: null, comment: '' }]);
    const same = { ...NO_EDITS, tests: { t1: { skipped: false, skip_reason: 'typed then unticked', comment: '' } } };
    expect(saveInput(d, same, false, '').tests).toEqual([]);
  });

  it.each([
    [{ unit: '', low: '', high: '', text: '' }, { unit: null, reference: null }],
    [{ unit: 'g/L', low: '1.5', high: '', text: '' }, { unit: 'g/L', reference: { low: 1.5, high: null, text: null } }],
    [{ unit: '', low: '', high: '', text: 'Adult' }, { unit: null, reference: { low: null, high: null, text: 'Adult' } }],
  ])('override %j travels as %j', (typed, sent) => {
    expect(saveInput(d, { ...NO_EDITS, overrides: { a: typed } }, false, '').overrides).toEqual([{ result_id: 'a', ...sent }]);
  });

  it('refuses a range bound that is no number, naming the row', () => {
    const edits = { ...NO_EDITS, overrides: { a: { unit: '', low: 'ten', high: '', text: '' } } };
    expect(() => saveInput(d, edits, false, '')).toThrow('Row a: the low limit must be a number');
  });

  it('carries the reason only for a released report', () => {
    expect(saveInput(detail('completed', d.tests), NO_EDITS, false, 'HDL re-run').amendment_reason).toBe('HDL re-run');
    expect(saveInput(d, NO_EDITS, false, 'HDL re-run').amendment_reason).toBeNull();
  });
});

describe('report paper', () => {
  it.each([
    ['A4', 'physical', [210, 297], [210, 297]],
    ['A5', 'physical', [148, 210], [148, 210]],
    ['A5', 'a4-top', [210, 297], [148, 210]],
  ])('%s %s prints on %j', (paper, placement, sheet, page) => {
    const p = reportPaper({ paper, report_placement: placement });
    expect([p.sheet.widthMm, p.sheet.heightMm]).toEqual(sheet);
    expect([p.page.widthMm, p.page.heightMm]).toEqual(page);
  });
});

const report = (extra: Partial<ReportData> = {}, lab: Partial<typeof DEFAULT_LAB_SETTINGS> = {}): ReportData => ({
  lab: { ...DEFAULT_LAB_SETTINGS, lab_name: 'Sunrise <b>Diagnostics</b>', ...lab },
  order_no: '2612160001',
  ordered_at: Date.UTC(2026, 11, 16, 3, 30),
  patient_no: 'P000001',
  patient_name: 'Ravi Kumar',
  age: '40 Y',
  sex: 'male',
  phone: '',
  referrer: null,
  department: '',
  sample_nos: ['S1'],
  collected_at: null,
  reported_at: null,
  report_no: 1,
  amendment_reason: null,
  sections: [
    {
      category: 'Biochemistry',
      tests: [
        { name: 'Glucose Fasting', method: '', comment: '', single: true, external_lab: null, rows: [{ name: 'Glucose Fasting', value: '110', unit: 'mg/dL', range_text: '70 - 100', flag: 'high', remarks: '' }] },
      ],
    },
  ],
  pending_external: ['Thyroid Profile (City Lab)'],
  signatories: [{ role: 'Authorised signatory', name: 'Dr Iyer', qualification: 'MD', registration_no: 'KMC 1', signature_png_b64: null }],
  copy: 'original',
  provisional: false,
  awaiting: [],
  ...extra,
});

describe('the printed report', () => {
  it('puts a single test on one line with its flag, times in lab time, texts never as markup', () => {
    const html = renderToStaticMarkup(<ReportSheet report={report()} qrSrc="data:image/png;base64,AA" correction={null} />);
    expect(html).toContain('Glucose Fasting</th><td class="report-value flagged">110<span class="report-flag"> H</span>');
    expect(html).toContain('16 Dec 2026, 09:00');
    expect(html).toContain('Sunrise &lt;b&gt;Diagnostics&lt;/b&gt;');
    expect(html).toContain('Thyroid Profile (City Lab)');
    expect(html).toContain('Dr Iyer');
    expect(html).toContain('QR code of 2612160001');
    expect(html).not.toContain('Dept');
    expect(html).not.toContain('DUPLICATE');
  });

  it.each([
    [{ copy: 'duplicate' as const }, 'DUPLICATE COPY'],
    [{ copy: 'superseded' as const }, 'SUPERSEDED'],
    [{ provisional: true, report_no: 0 }, 'PROVISIONAL REPORT'],
    [{ report_no: 2, amendment_reason: 'HDL re-run' }, 'Report version 2 · Amended: HDL re-run'],
    [{ department: 'OPD' }, '<dt>Dept</dt><dd>OPD</dd>'],
  ])('%j shows %s', (extra, text) => {
    expect(renderToStaticMarkup(<ReportSheet report={report(extra)} qrSrc={null} correction={null} />)).toContain(text);
  });

  it('leaves out the QR code, the letterhead and the footer when the settings say so', () => {
    const html = renderToStaticMarkup(
      <ReportSheet report={report({}, { report_show_qr: false, hide_header: true, hide_footer: true })} qrSrc="data:x" correction={null} />,
    );
    expect(html).not.toContain('QR code');
    expect(html).not.toContain('letterhead');
    expect(html).not.toContain('Results relate only');
  });
});
