// @vitest-environment node
// The result sheet's rule against the cases the program's rules answer too
// (libs/domain/results/tests/sheet_rule_cases.json, run by
// dv_domain_results_tests): both sides must give every case's answer.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { Flag, ResultKind } from '../../src/generated/api';
import {
  calculateTest,
  calculatedText,
  deltaAlertOf,
  flagOf,
  formatFixed,
  incompleteProblems,
  parseResultNumber,
  runProgram,
  type Outcome,
} from '../../src/screens/results/sheetRule';

interface Limits {
  low: number | null;
  high: number | null;
  critical_low: number | null;
  critical_high: number | null;
}
interface CaseRow {
  name: string;
  value: string;
  source: string;
  kind: ResultKind;
  formula?: string;
  program?: string[] | null;
}
interface Cases {
  numbers: [string, number | null][];
  fixed: [number, number, string][];
  flags: { case: string; kind: ResultKind; limits: Limits; value: string; flag: Flag }[];
  deltas: { delta_pct: number | null; previous: number | null; value: string; alert: boolean }[];
  formulas: { formula: string; program: string[]; values: Record<string, number>; outcome: Outcome; kind: ResultKind; text: string }[];
  patients: Record<string, { builtins: [string, number][] }>;
  calculations: { case: string; patient: string; rows: CaseRow[]; values: Record<string, string> }[];
  completeness: {
    case: string;
    tests: { name: string; skipped: boolean; outsourced: boolean }[];
    rows: { test: string; name: string; value: string; formula: boolean }[];
    first: string | null;
    all: string[];
  }[];
}

const cases: Cases = JSON.parse(
  readFileSync(fileURLToPath(new URL('../../../libs/domain/results/tests/sheet_rule_cases.json', import.meta.url)), 'utf8'),
);

describe('the sheet reads and writes numbers as the program does', () => {
  it.each(cases.numbers)('%j reads as %j', (text, want) => {
    expect(parseResultNumber(text)).toBe(want);
  });
  it.each(cases.fixed)('%j with %j decimals is %j', (value, decimals, want) => {
    expect(formatFixed(value, decimals)).toBe(want);
  });
});

describe('flags and delta alerts from the rule a row carries', () => {
  it.each(cases.flags.map((c) => [c.case, c] as const))('%s', (_, c) => {
    expect(flagOf(c.kind, c.limits, c.value)).toBe(c.flag);
  });
  it.each(cases.deltas)('%j', (c) => {
    expect(deltaAlertOf(c.delta_pct, c.previous, c.value)).toBe(c.alert);
  });
});

describe('formulas run from their steps', () => {
  it.each(cases.formulas.map((c) => [c.formula.slice(0, 40), c] as const))('%s', (_, c) => {
    const outcome = runProgram(c.program, new Map(Object.entries(c.values)));
    expect(outcome).toEqual(c.outcome);
    expect(calculatedText(outcome, c.kind)).toBe(c.text);
  });

  it.each(cases.calculations.map((c) => [c.case, c] as const))('%s', (_, c) => {
    const rows = c.rows.map((r, i) => ({
      id: String(i),
      value: r.value,
      source: r.source,
      storedValue: r.value,
      formula: r.formula ?? null,
      // The program sends each row's name as formulas know it.
      rule: { variable: r.name.toUpperCase(), program: r.program ?? null },
      kind: r.kind,
    }));
    const worked = calculateTest(rows, cases.patients[c.patient].builtins);
    const got: Record<string, string> = {};
    rows.forEach((r, i) => {
      if (r.formula !== null) got[c.rows[i].name] = worked.get(r.id)?.text ?? r.value;
    });
    expect(got).toEqual(c.values);
  });
});

describe('what keeps an order on the bench', () => {
  it.each(cases.completeness.map((c) => [c.case, c] as const))('%s', (_, c) => {
    const tests = c.tests.map((t) => ({ id: t.name, ...t }));
    const rows = c.rows.map((r, i) => ({ id: String(i), testId: r.test, name: r.name, value: r.value, formula: r.formula }));
    const problems = incompleteProblems(tests, rows).map((p) => p.message);
    expect(problems).toEqual(c.all);
    expect(problems[0] ?? null).toBe(c.first);
  });
});
