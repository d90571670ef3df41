// The result sheet's records as the order detail carries them, the report
// record, and the pure rules of the sheet: which edits travel in a save.
import {
  sentences,
  type DetailTest,
  type Flag,
  type OrderDetail,
  type ReportData,
  type ReportRow,
  type ReportTest,
  type ResultRow,
  type SaveResults,
} from '../../generated/api';
import type { LabSettings } from '../../settings/labSettings';

export type { Flag, ReportData, ReportRow, ReportTest, ResultRow };

// A test and the order detail as the sheet reads them.
export type SheetTest = DetailTest;
export type SheetDetail = OrderDetail;

export const isCalculated = (r: ResultRow) => r.formula !== null && r.formula.trim() !== '';

// The letter printed beside a flagged value, and its colour class.
export const FLAG_LETTER: Record<Flag, string> = {
  normal: '',
  none: '',
  low: 'L',
  high: 'H',
  critical_low: 'LL',
  critical_high: 'HH',
  abnormal: 'A',
};

// What the user typed or chose on the sheet, by row and by test. Only these
// travel: a row the user did not touch is never echoed, so a value that came
// in meanwhile (an analyzer's) is not overwritten with the sheet's old copy.
export interface TestEdit {
  skipped: boolean;
  skip_reason: string;
  comment: string;
}
export interface OverrideEdit {
  unit: string;
  low: string;
  high: string;
  text: string;
}
export interface SheetEdits {
  values: Record<string, string>;
  tests: Record<string, TestEdit>;
  overrides: Record<string, OverrideEdit>;
  note: string | null;
}

export const NO_EDITS: SheetEdits = { values: {}, tests: {}, overrides: {}, note: null };

export function testEditOf(t: SheetTest, edits: SheetEdits): TestEdit {
  return edits.tests[t.id] ?? { skipped: t.skipped, skip_reason: t.skip_reason ?? '', comment: t.comment };
}

export function overrideEditOf(r: ResultRow, edits: SheetEdits): OverrideEdit {
  const o = r.ref_override;
  return (
    edits.overrides[r.id] ?? {
      unit: r.unit_overridden ? r.unit : '',
      low: o?.low != null ? String(o.low) : '',
      high: o?.high != null ? String(o.high) : '',
      text: o?.text ?? '',
    }
  );
}

// A range bound as typed: blank is none, NaN when it is no number.
export function boundOf(text: string): number | null {
  const t = text.trim();
  return t === '' ? null : Number(t);
}

// The refusal of a bound that is no number, in the words of the row's other
// refusals so the sheet finds the row.
export const boundProblem = (name: string, which: 'low' | 'high') =>
  sentences.row_problem.fill(name, `the ${which} limit must be a number`);

function bound(text: string, name: string, which: 'low' | 'high'): number | null {
  const n = boundOf(text);
  if (n !== null && !Number.isFinite(n)) throw new Error(boundProblem(name, which));
  return n;
}

// The save of the user's changes against the detail last answered. Throws
// an Error with the sentence to show when a typed range bound is no number.
export function saveInput(d: SheetDetail, edits: SheetEdits, submit: boolean, reason: string): Required<SaveResults> {
  const rows = new Map(d.tests.flatMap((t) => t.results.map((r) => [r.id, r] as const)));
  const tests = new Map(d.tests.map((t) => [t.id, t] as const));
  const entries = Object.entries(edits.values)
    .filter(([id, value]) => rows.has(id) && rows.get(id)!.value !== value)
    .map(([result_id, value]) => ({ result_id, value }));
  const overrides = Object.entries(edits.overrides)
    .filter(([id]) => rows.has(id))
    .map(([result_id, o]) => {
      const name = rows.get(result_id)!.name;
      const low = bound(o.low, name, 'low');
      const high = bound(o.high, name, 'high');
      const text = o.text.trim() === '' ? null : o.text;
      return {
        result_id,
        unit: o.unit.trim() === '' ? null : o.unit,
        reference: low === null && high === null && text === null ? null : { low, high, text },
      };
    });
  const testUpdates = Object.entries(edits.tests)
    .filter(([id]) => tests.has(id))
    .filter(([id, e]) => {
      const t = tests.get(id)!;
      return e.skipped !== t.skipped || e.comment !== t.comment || (e.skipped && e.skip_reason !== (t.skip_reason ?? ''));
    })
    .map(([order_test_id, e]) => ({
      order_test_id,
      skipped: e.skipped,
      skip_reason: e.skipped && e.skip_reason.trim() !== '' ? e.skip_reason : null,
      comment: e.comment,
    }));
  return {
    order_id: d.order.id,
    version: d.order.version,
    entries,
    overrides,
    tests: testUpdates,
    technician_note: edits.note ?? d.order.technician_note,
    amendment_reason: d.order.status === 'completed' ? reason : null,
    submit,
  };
}

export function hasEdits(d: SheetDetail, edits: SheetEdits): boolean {
  let input: Required<SaveResults>;
  try {
    input = saveInput(d, edits, false, '');
  } catch {
    return true;
  }
  return (
    input.entries.length > 0 ||
    input.overrides.length > 0 ||
    input.tests.length > 0 ||
    (edits.note !== null && edits.note !== d.order.technician_note)
  );
}

// Paper of a report, mm: A5 at the top of an A4 sheet prints on A4.
export function reportPaper(lab: Pick<LabSettings, 'paper' | 'report_placement'>): {
  sheet: { widthMm: number; heightMm: number };
  page: { widthMm: number; heightMm: number };
} {
  const a4 = { widthMm: 210, heightMm: 297 };
  if (lab.paper !== 'A5') return { sheet: a4, page: a4 };
  const a5 = { widthMm: 148, heightMm: 210 };
  return { sheet: lab.report_placement === 'a4-top' ? a4 : a5, page: a5 };
}

export const SEX_TEXT: Record<string, string> = { male: 'Male', female: 'Female', other: 'Other' };
