import { describe, expect, it } from 'vitest';
import { rowNamedBy } from '../../src/screens/results/problemRow';
import type { SheetTest } from '../../src/screens/results/results';

const test = (id: string, name: string, rows: [string, string][]) =>
  ({ id, test_name: name, results: rows.map(([rid, rname]) => ({ id: rid, name: rname })) }) as unknown as SheetTest;

const TESTS = [
  test('lipid', 'Lipid Profile', [['hdl', 'HDL Cholesterol'], ['ratio', 'TC/HDL Ratio'], ['tc', 'Total Cholesterol']]),
  test('kft', 'Kidney Function', [['urea', 'Urea'], ['urea-n', 'Urea Nitrogen']]),
  test('lipid2', 'Lipid Profile (repeat)', [['hdl2', 'HDL Cholesterol']]),
];

describe('the row a refusal names', () => {
  it.each([
    ['Lipid Profile \u2192 TC/HDL Ratio: ERR: division by zero', 'ratio'],
    ['Lipid Profile \u2192 HDL Cholesterol has no result yet (enter it or skip the test)', 'hdl'],
    ['Lipid Profile (repeat) \u2192 HDL Cholesterol has no result yet (enter it or skip the test)', 'hdl2'],
    ['Urea Nitrogen: enter a number', 'urea-n'],
    ['Urea: reference low is above high', 'urea'],
    ['Order is cancelled', null],
    ['Kidney Function: comment max 500 characters', null],
  ])('%s', (message, row) => {
    expect(rowNamedBy(message, TESTS)).toBe(row);
  });

  it('prefers the edited row between two of the same name', () => {
    expect(rowNamedBy('HDL Cholesterol: enter a number', TESTS, new Set(['hdl2']))).toBe('hdl2');
    expect(rowNamedBy('HDL Cholesterol: enter a number', TESTS)).toBe('hdl');
  });
});
