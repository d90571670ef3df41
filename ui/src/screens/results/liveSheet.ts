// What the result sheet shows of each row while values are typed — the flag,
// the delta alert, the range and a calculated row's value, as a save would
// store them — and the problems it can see before sending. Worked out from
// the order detail and the user's edits with the rule each row carries
// (sheetRule.ts).
import { sentences, type Flag } from '../../generated/api';
import { boundOf, boundProblem, isCalculated, testEditOf, type ResultRow, type SheetDetail, type SheetEdits } from './results';
import {
  calculateTest,
  deltaAlertOf,
  flagOf,
  incompleteProblems,
  parseResultNumber,
  trimWhite,
  type Calculated,
} from './sheetRule';

// Texts of the sheet's own.
export const NOT_A_NUMBER = 'not a number: no flag';
export const NEW_RANGE_ON_SAVE = 'New range — save to apply';
export const inputNotANumber = (name: string) => `${name} is not a number`;
export const inputMissing = (name: string) => `${name} has no value yet`;

export interface LiveRow {
  value: string; // as shown; a calculated row's as worked out
  flag: Flag;
  delta: boolean;
  rangeText: string;
  rangePending: boolean; // the range override was edited: it is judged on saving
  source: string; // a value worked out here is stored as calculated
  note: string | null; // beside the value: why it gets no flag, or no value
}

// The value the row will hold: typed, or as stored.
export const valueOf = (r: ResultRow, edits: SheetEdits) => edits.values[r.id] ?? r.value;
const typedAnew = (r: ResultRow, edits: SheetEdits) => edits.values[r.id] !== undefined && edits.values[r.id] !== r.value;

// An edit of the row's reference (limits or text), which changes how the
// save judges the row.
function referenceEdited(r: ResultRow, edits: SheetEdits): boolean {
  const o = edits.overrides[r.id];
  if (!o) return false;
  const stored = r.ref_override;
  const text = o.text.trim() === '' ? null : o.text.trim();
  return boundOf(o.low) !== (stored?.low ?? null) || boundOf(o.high) !== (stored?.high ?? null) || text !== (stored?.text ?? null);
}

const holdsText = (r: ResultRow, value: string) =>
  r.result_kind.kind === 'numeric' && trimWhite(value) !== '' && parseResultNumber(value) === null;

export function liveSheet(d: SheetDetail, edits: SheetEdits): Map<string, LiveRow> {
  const out = new Map<string, LiveRow>();
  for (const t of d.tests) {
    const rows = t.results;
    const calculated = calculateTest(
      rows.map((r) => ({
        id: r.id,
        value: valueOf(r, edits),
        source: r.source,
        storedValue: r.value,
        formula: r.formula,
        rule: r.value_rule,
        kind: r.result_kind,
      })),
      d.formula_builtins ?? [],
    );
    // A test nobody typed in keeps its stored calculated values.
    const typedIn = rows.some((r) => typedAnew(r, edits));
    const shownOf = (r: ResultRow): string =>
      isCalculated(r) && typedIn ? (calculated.get(r.id)?.text ?? r.value) : valueOf(r, edits);
    // Why a calculated row has no value: the input it misses.
    const why = (c: Calculated | undefined): string | null => {
      if (!c || !('missing' in c.outcome)) return null;
      const name = c.outcome.missing;
      const input = [...rows].reverse().find((r) => r.value_rule?.variable === name);
      if (!input) return inputMissing(name);
      return trimWhite(shownOf(input)) === '' ? inputMissing(input.name) : inputNotANumber(input.name);
    };
    for (const r of rows) {
      const rule = r.value_rule;
      const shown = shownOf(r);
      const stored = shown === r.value && (isCalculated(r) || !typedAnew(r, edits));
      const live: LiveRow = {
        value: shown,
        flag: r.flag,
        delta: r.delta_alert,
        rangeText: r.value === '' ? (rule?.range_text ?? r.range_text) : r.range_text,
        rangePending: referenceEdited(r, edits),
        source: stored ? r.source : isCalculated(r) ? 'calc' : r.source,
        note: null,
      };
      if (!stored && rule) {
        const judged = trimWhite(shown) !== '';
        live.flag = judged ? flagOf(r.result_kind, rule, shown) : 'none';
        // A calculated value never carries a delta alert; its rule has none.
        live.delta = judged && deltaAlertOf(rule.delta_pct, rule.previous, shown);
        live.rangeText = rule.range_text;
      }
      if (isCalculated(r)) {
        if (shown === '') live.note = why(calculated.get(r.id));
      } else if (holdsText(r, shown)) {
        live.note = NOT_A_NUMBER;
      }
      if (live.rangePending) live.flag = 'none';
      out.set(r.id, live);
    }
  }
  return out;
}

export type ProblemField = 'value' | 'low' | 'high' | 'text' | 'unit' | 'comment';

export interface SheetProblem {
  text: string;
  rowId: string | null;
  testId: string | null;
  field: ProblemField | null;
}

// Every problem the sheet can see before sending, in the order the program
// would meet them (overrides, then the completeness of a submission), so the
// first is the one it would answer.
export function sheetProblems(d: SheetDetail, edits: SheetEdits, live: Map<string, LiveRow>, submit: boolean): SheetProblem[] {
  const problems: SheetProblem[] = [];
  for (const t of d.tests) {
    for (const r of t.results) {
      const o = edits.overrides[r.id];
      if (!o) continue;
      const low = boundOf(o.low);
      const high = boundOf(o.high);
      const at = (text: string, field: ProblemField) => problems.push({ text, rowId: r.id, testId: t.id, field });
      if (low !== null && !Number.isFinite(low)) at(boundProblem(r.name, 'low'), 'low');
      if (high !== null && !Number.isFinite(high)) at(boundProblem(r.name, 'high'), 'high');
      if (low !== null && high !== null && low > high) {
        at(sentences.row_problem.fill(r.name, sentences.reference_low_above_high.text), 'low');
      }
    }
  }
  // Only a submission from the queue or from testing checks completeness.
  if (submit && (d.order.status === 'queue' || d.order.status === 'testing')) {
    const tests = d.tests.map((t) => ({
      id: t.id,
      name: t.test_name,
      skipped: testEditOf(t, edits).skipped,
      outsourced: t.outsourced_to !== null,
    }));
    const rows = d.tests.flatMap((t) =>
      t.results.map((r) => ({
        id: r.id,
        testId: t.id,
        name: r.name,
        value: isCalculated(r) ? (live.get(r.id)?.value ?? r.value) : trimWhite(valueOf(r, edits)),
        formula: r.formula !== null,
      })),
    );
    for (const p of incompleteProblems(tests, rows)) {
      problems.push({ text: p.message, rowId: p.rowId, testId: rows.find((r) => r.id === p.rowId)!.testId, field: 'value' });
    }
  }
  return problems;
}

export interface TextResult {
  rowId: string;
  text: string; // "{test} → {parameter}: {value}"
}

// Numeric results that hold text ("<5", "Hemolysed"): stored as typed, with
// no flag. Submit names them before it sends.
export function textInNumericRows(d: SheetDetail, edits: SheetEdits): TextResult[] {
  return d.tests
    .filter((t) => !testEditOf(t, edits).skipped)
    .flatMap((t) =>
      t.results
        .filter((r) => !isCalculated(r) && holdsText(r, valueOf(r, edits)))
        .map((r) => ({ rowId: r.id, text: sentences.in_test.fill(t.test_name, sentences.row_problem.fill(r.name, trimWhite(valueOf(r, edits)))) })),
    );
}
