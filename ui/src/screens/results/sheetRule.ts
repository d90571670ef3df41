// The result sheet's use of what the program sends with each row (its
// ValueRule: the limits in force, the range text, the delta check's numbers,
// a formula as steps): the program works all of that out with the rules its
// save applies, and the sheet only applies it to what is typed, so a flag
// or a calculated value shows before saving as the save will store it.
// The cases in libs/domain/results/tests/sheet_rule_cases.json hold these
// functions and the program's to the same answers
// (tests/unit/sheetRule.test.ts).
import { sentences, type Flag, type ResultKind, type ValueRule } from '../../generated/api';

// Unicode White_Space, which the program trims; String.trim differs (it
// strips U+FEFF and keeps U+0085).
const WHITE = '\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const EDGES = new RegExp(`^[${WHITE}]+|[${WHITE}]+$`, 'g');

export const trimWhite = (text: string) => text.replace(EDGES, '');

// A plain decimal number after trimming and dropping every ",": a sign,
// digits with an optional point, an optional exponent, nothing else.
const PLAIN_NUMBER = /^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;

export function parseResultNumber(text: string): number | null {
  const s = trimWhite(text).replaceAll(',', '');
  if (!PLAIN_NUMBER.test(s)) return null;
  const n = Number(s);
  return Number.isFinite(n) ? n : null;
}

// The exact binary value in fixed point with `decimals` digits, an exact tie
// going to the even digit (2.5 gives "2"), a negative sign kept on zero.
export function formatFixed(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return String(value);
  const negative = value < 0 || Object.is(value, -0);
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, Math.abs(value));
  const bits = view.getBigUint64(0);
  const biased = Number((bits >> 52n) & 0x7ffn);
  let mantissa = bits & ((1n << 52n) - 1n);
  let exponent = -1074;
  if (biased !== 0) {
    mantissa |= 1n << 52n;
    exponent = biased - 1075;
  }
  const scaled = mantissa * 10n ** BigInt(decimals);
  let q: bigint;
  if (exponent >= 0) {
    q = scaled << BigInt(exponent);
  } else {
    const denominator = 1n << BigInt(-exponent);
    q = scaled / denominator;
    const twice = (scaled % denominator) * 2n;
    if (twice > denominator || (twice === denominator && q % 2n === 1n)) q += 1n;
  }
  let digits = q.toString();
  if (decimals > 0) {
    digits = digits.padStart(decimals + 1, '0');
    digits = `${digits.slice(0, -decimals)}.${digits.slice(-decimals)}`;
  }
  return (negative ? '-' : '') + digits;
}

type Limits = Pick<ValueRule, 'low' | 'high' | 'critical_low' | 'critical_high'>;

// Letters compared without case only where both are ASCII letters.
const asciiLower = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());

export function flagOf(kind: ResultKind, limits: Limits, value: string): Flag {
  if (kind.kind === 'text') return 'none';
  if (kind.kind === 'choice') {
    const typed = asciiLower(trimWhite(value));
    return kind.normal.some((n) => asciiLower(n) === typed) ? 'normal' : 'abnormal';
  }
  const v = parseResultNumber(value);
  if (v === null) return 'none';
  const { low, high, critical_low: criticalLow, critical_high: criticalHigh } = limits;
  if (criticalLow !== null && v < criticalLow) return 'critical_low';
  if (criticalHigh !== null && v > criticalHigh) return 'critical_high';
  if (low !== null && v < low) return 'low';
  if (high !== null && v > high) return 'high';
  return low !== null || high !== null ? 'normal' : 'none';
}

export function deltaAlertOf(deltaPct: number | null, previous: number | null, value: string): boolean {
  if (deltaPct === null || previous === null || !(deltaPct > 0)) return false;
  const v = parseResultNumber(value);
  if (v === null) return false;
  if (previous === 0) return v !== 0;
  return Math.abs((v - previous) / previous) * 100 > deltaPct;
}

export type Outcome = { value: number } | { missing: string } | { error: string };

const NOT_FINITE = 'result is not a finite number';

// 10^n by repeated squaring, as the program computes it for ROUND.
function powerOfTen(n: number): number {
  let result = 1;
  let base = 10;
  while (n !== 0) {
    if (n % 2 === 1) result *= base;
    base *= base;
    n = Math.floor(n / 2);
  }
  return result;
}

// Half away from zero on the binary value; the constant is the largest
// double below one half.
function roundToPlaces(x: number, places: number): number {
  const d = Number.isNaN(places) ? 0 : Math.trunc(Math.min(Math.max(places, -2147483648), 2147483647));
  const m = d >= 0 ? powerOfTen(d) : 1 / powerOfTen(-d);
  const y = x * m;
  const half = y < 0 || Object.is(y, -0) ? -0.49999999999999994 : 0.49999999999999994;
  return Math.trunc(y + half) / m;
}

// The functions of the formula language; on equal arguments MIN and MAX give
// the second, as the program's do.
const FUNCTIONS: Record<string, (...a: number[]) => number> = {
  LN: (a) => Math.log(a),
  LOG10: (a) => Math.log10(a),
  SQRT: (a) => Math.sqrt(a),
  ABS: (a) => Math.abs(a),
  MIN: (a, b) => (a < b ? a : b),
  MAX: (a, b) => (a > b ? a : b),
  POW: (a, b) => Math.pow(a, b),
  ROUND: (a, b) => roundToPlaces(a, b),
};

const CALL = /^(.+)\((\d+)\)$/;

// Runs a formula's steps against values by upper-cased name; the first step
// that cannot go on ends it with its outcome.
export function runProgram(program: readonly string[], values: ReadonlyMap<string, number>): Outcome {
  const stack: number[] = [];
  for (const step of program) {
    let result: number;
    if (step.startsWith('$')) {
      const name = step.slice(1);
      const v = values.get(name);
      if (v === undefined) return { missing: name };
      result = v;
    } else if (step === 'neg') {
      result = -stack.pop()!;
    } else if (step.length === 1 && '+-*/^'.includes(step)) {
      const b = stack.pop()!;
      const a = stack.pop()!;
      if (step === '/' && b === 0) return { error: 'division by zero' };
      result = step === '+' ? a + b : step === '-' ? a - b : step === '*' ? a * b : step === '/' ? a / b : Math.pow(a, b);
    } else if (CALL.test(step)) {
      const [, name, count] = CALL.exec(step)!;
      const f = FUNCTIONS[name];
      const args = stack.splice(stack.length - Number(count));
      if (!f || f.length !== args.length) return { error: `unknown function ${name}` };
      result = f(...args);
    } else {
      result = Number(step);
    }
    if (!Number.isFinite(result)) return { error: NOT_FINITE };
    stack.push(result);
  }
  return { value: stack[0] };
}

// The text a calculated row stores: the kind's decimals (2 for text and
// choice), empty while an input is missing, "ERR: " and the message.
export function calculatedText(outcome: Outcome, kind: ResultKind): string {
  if ('value' in outcome) return formatFixed(outcome.value, kind.kind === 'numeric' ? kind.decimals : 2);
  if ('missing' in outcome) return '';
  return `ERR: ${outcome.error}`;
}

// A row of one test as the calculation reads it, in position order.
export interface CalcRow {
  id: string;
  value: string; // as it will stand: typed, or stored
  source: string; // as stored
  storedValue: string;
  formula: string | null;
  rule: Pick<ValueRule, 'variable' | 'program'> | null;
  kind: ResultKind;
}

export interface Calculated {
  text: string;
  outcome: Outcome; // the last evaluation, which says why a value is missing
}

// The values a save would work out for the test's calculated rows: rows still
// calculated (source "calc" or no stored value) whose formula reads; passes
// until one changes nothing, at most one more than the formulas (five at
// least). Built-in values win over a parameter of the same name.
export function calculateTest(rows: readonly CalcRow[], builtins: readonly (readonly [string, number])[]): Map<string, Calculated> {
  const out = new Map<string, Calculated>();
  const formulaCount = rows.filter((r) => r.formula !== null).length;
  if (formulaCount === 0) return out;
  const formulas = rows.filter((r) => r.formula !== null && (r.source === 'calc' || r.storedValue === '') && r.rule?.program);
  const values = new Map<string, number>();
  for (const r of rows) {
    const n = parseResultNumber(r.value);
    if (n !== null && r.rule) values.set(r.rule.variable, n);
  }
  for (const [name, v] of builtins) values.set(name, v);
  const current = new Map(formulas.map((r) => [r.id, r.value]));
  const passes = Math.max(5, formulaCount + 1);
  for (let pass = 0; pass < passes; pass++) {
    let changed = false;
    for (const r of formulas) {
      const outcome = runProgram(r.rule!.program!, values);
      const text = calculatedText(outcome, r.kind);
      const n = parseResultNumber(text);
      if (n !== null) values.set(r.rule!.variable, n);
      else values.delete(r.rule!.variable);
      out.set(r.id, { text, outcome });
      if (text === current.get(r.id)) continue;
      current.set(r.id, text);
      changed = true;
    }
    if (!changed) break;
  }
  return out;
}

// Tests and rows as the completeness check reads them; values as a save
// would leave them (typed values trimmed, calculated values worked out).
export interface CompletenessTest {
  id: string;
  name: string;
  skipped: boolean;
  outsourced: boolean;
}
export interface CompletenessRow {
  id: string;
  testId: string;
  name: string;
  value: string;
  formula: boolean;
}

export interface Incomplete {
  message: string;
  rowId: string;
}

// Every problem that keeps the order from leaving the bench, the program's
// one answer first: tests in position order, and within a test the empty
// rows before the rows holding a formula error.
export function incompleteProblems(tests: readonly CompletenessTest[], rows: readonly CompletenessRow[]): Incomplete[] {
  const out: Incomplete[] = [];
  for (const t of tests) {
    if (t.skipped || t.outsourced) continue;
    const own = rows.filter((r) => r.testId === t.id);
    for (const r of own) {
      if (r.value === '' && !r.formula) {
        out.push({ message: sentences.in_test.fill(t.name, sentences.no_result_yet.fill(r.name)), rowId: r.id });
      }
    }
    for (const r of own) {
      if (r.value.startsWith('ERR:')) {
        out.push({ message: sentences.in_test.fill(t.name, sentences.row_problem.fill(r.name, r.value)), rowId: r.id });
      }
    }
  }
  return out;
}
