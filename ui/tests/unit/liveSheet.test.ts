import { describe, expect, it } from 'vitest';
import type { ValueRule } from '../../src/generated/api';
import { liveSheet, sheetProblems, textInNumericRows } from '../../src/screens/results/liveSheet';
import { NO_EDITS, type ResultRow, type SheetDetail, type SheetEdits, type SheetTest } from '../../src/screens/results/results';

const rule = (extra: Partial<ValueRule> = {}): ValueRule => ({
  low: 10,
  high: 20,
  critical_low: 5,
  critical_high: 30,
  range_text: '10.0 - 20.0',
  delta_pct: null,
  previous: null,
  variable: 'P',
  program: null,
  ...extra,
});

const row = (id: string, extra: Partial<ResultRow> = {}): ResultRow =>
  ({
    id,
    name: id.toUpperCase(),
    result_kind: { kind: 'numeric', decimals: 1 },
    formula: null,
    value: '',
    flag: 'none',
    source: 'manual',
    range_text: '',
    delta_alert: false,
    unit_overridden: false,
    ref_override: null,
    value_rule: rule({ variable: id.toUpperCase() }),
    ...extra,
  }) as ResultRow;

const test = (id: string, results: ResultRow[], extra: Partial<SheetTest> = {}): SheetTest =>
  ({ id, test_name: `Test ${id}`, skipped: false, skip_reason: null, comment: '', outsourced_to: null, results, ...extra }) as SheetTest;

const detail = (tests: SheetTest[], status = 'testing'): SheetDetail =>
  ({ order: { id: 'o', version: 3, status, technician_note: '' }, tests, formula_builtins: [['AGE_DAYS', 100]] }) as unknown as SheetDetail;

const typed = (values: Record<string, string>, extra: Partial<SheetEdits> = {}): SheetEdits => ({ ...NO_EDITS, values, ...extra });

describe('what a row shows as values are typed', () => {
  const p1 = row('p1', { value: '15', flag: 'normal', range_text: 'as stored', value_rule: rule({ variable: 'P1', delta_pct: 20, previous: 15 }) });
  const d = detail([test('t', [p1, row('p2')])]);

  it('keeps what is stored until the value is typed anew, and gives an empty row its range', () => {
    const live = liveSheet(d, NO_EDITS);
    expect(live.get('p1')).toMatchObject({ flag: 'normal', rangeText: 'as stored', delta: false, note: null });
    expect(live.get('p2')).toMatchObject({ flag: 'none', rangeText: '10.0 - 20.0' });
    expect(liveSheet(d, typed({ p1: '15' })).get('p1')).toMatchObject({ rangeText: 'as stored' });
  });

  it('judges a typed value with the row rule, the delta alert apart', () => {
    expect(liveSheet(d, typed({ p1: '31' })).get('p1')).toMatchObject({ flag: 'critical_high', delta: true, rangeText: '10.0 - 20.0' });
    expect(liveSheet(d, typed({ p1: '16' })).get('p1')).toMatchObject({ flag: 'normal', delta: false });
    expect(liveSheet(d, typed({ p1: '  ' })).get('p1')).toMatchObject({ flag: 'none', delta: false, note: null });
  });

  it('marks text in a numeric row, typed or stored', () => {
    expect(liveSheet(d, typed({ p2: '<5' })).get('p2')).toMatchObject({ flag: 'none', note: 'not a number: no flag' });
    const stored = detail([test('t', [row('p2', { value: 'Hemolysed' })])]);
    expect(liveSheet(stored, NO_EDITS).get('p2')!.note).toBe('not a number: no flag');
    const text = detail([test('t', [row('p2', { value: 'Hemolysed', result_kind: { kind: 'text' } })])]);
    expect(liveSheet(text, NO_EDITS).get('p2')!.note).toBeNull();
  });

  it('judges nothing against a range edited and not saved yet', () => {
    const edits = typed({ p1: '31' }, { overrides: { p1: { unit: '', low: '1', high: '40', text: '' } } });
    expect(liveSheet(d, edits).get('p1')).toMatchObject({ flag: 'none', rangePending: true });
    const unitOnly = typed({ p1: '31' }, { overrides: { p1: { unit: 'mg', low: '', high: '', text: '' } } });
    expect(liveSheet(d, unitOnly).get('p1')).toMatchObject({ flag: 'critical_high', rangePending: false });
  });
});

describe('calculated rows as their inputs are typed', () => {
  const ratio = row('r', {
    formula: '{A} / {B}',
    source: 'calc',
    value: '2.0',
    flag: 'normal',
    value_rule: rule({ variable: 'R', program: ['$A', '$B', '/'], low: 0, high: 5, critical_low: null, critical_high: null }),
  });
  const d = detail([test('t', [row('a', { value: '4' }), row('b', { value: '2' }), ratio])]);

  it('shows the stored value until an input of its test is typed', () => {
    expect(liveSheet(d, NO_EDITS).get('r')).toMatchObject({ value: '2.0', flag: 'normal' });
    expect(liveSheet(d, typed({ b: '0.5' })).get('r')).toMatchObject({ value: '8.0', flag: 'high', delta: false });
  });

  it('is marked calculated once worked out here, whatever the row held', () => {
    const never = detail([test('t', [row('a', { value: '4' }), row('b', { value: '2' }), { ...ratio, value: '', source: 'manual' }])]);
    expect(liveSheet(never, typed({ a: '6' })).get('r')).toMatchObject({ value: '3.0', source: 'calc' });
    expect(liveSheet(never, NO_EDITS).get('r')).toMatchObject({ value: '', source: 'manual' });
  });

  it('says which input it misses', () => {
    expect(liveSheet(d, typed({ b: '' })).get('r')).toMatchObject({ value: '', flag: 'none', note: 'B has no value yet' });
    expect(liveSheet(d, typed({ a: 'clotted' })).get('r')).toMatchObject({ value: '', note: 'A is not a number' });
    expect(liveSheet(d, typed({ b: '0' })).get('r')).toMatchObject({ value: 'ERR: division by zero', note: null });
  });
});

describe('problems the sheet sees before sending', () => {
  const calc = row('c', { formula: '{A} / {B}', source: 'calc', value_rule: rule({ variable: 'C', program: ['$A', '$B', '/'] }) });
  const d = detail([
    test('t1', [row('a', { value: '4' }), row('b'), calc]),
    test('t2', [row('x')]),
    test('t3', [row('y')], { outsourced_to: 'City Lab' }),
  ]);

  it('lists override problems first, then every result missing, the program first answer first', () => {
    const edits = typed({ b: '0' }, { overrides: { a: { unit: '', low: '9', high: '3', text: '' }, x: { unit: '', low: 'ten', high: '', text: '' } } });
    const live = liveSheet(d, edits);
    expect(sheetProblems(d, edits, live, true).map((p) => [p.text, p.rowId, p.field])).toEqual([
      ['A: reference low is above high', 'a', 'low'],
      ['X: the low limit must be a number', 'x', 'low'],
      ['Test t1 \u2192 C: ERR: division by zero', 'c', 'value'],
      ['Test t2 \u2192 X has no result yet (enter it or skip the test)', 'x', 'value'],
    ]);
    // A save checks only what it sends.
    expect(sheetProblems(d, edits, live, false)).toHaveLength(2);
  });

  it('leaves out tests skipped on the sheet, and checks no completeness where the program does not', () => {
    const edits = typed({ b: '2' }, { tests: { t2: { skipped: true, skip_reason: '', comment: '' } } });
    expect(sheetProblems(d, edits, liveSheet(d, edits), true)).toEqual([]);
    const waiting = detail(d.tests, 'awaiting_verification');
    expect(sheetProblems(waiting, NO_EDITS, liveSheet(waiting, NO_EDITS), true)).toEqual([]);
  });

  it('names the numeric results that hold text, trimmed, leaving out skipped tests', () => {
    const edits = typed({ a: ' <5 ', b: '2', x: 'Hemolysed' }, { tests: { t2: { skipped: true, skip_reason: '', comment: '' } } });
    expect(textInNumericRows(d, edits)).toEqual([{ rowId: 'a', text: 'Test t1 \u2192 A: <5' }]);
  });
});
