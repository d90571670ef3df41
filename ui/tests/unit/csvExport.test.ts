import { describe, expect, it } from 'vitest';
import { buildCsv, csvCell, limitNote } from '../../src/components/CsvExportButton';

describe('the CSV of a list', () => {
  it('guards texts a spreadsheet would run, but never numbers', () => {
    const cases: [string | number | null, string][] = [
      ['Self', '"Self"'],
      ['=SUM(A1)', `"'=SUM(A1)"`],
      ['+91 98', `"'+91 98"`],
      ['-x', `"'-x"`],
      ['@me', `"'@me"`],
      ['\tx', `"'\tx"`],
      ["'=x", `"''=x"`],
      ['say "hi"', '"say ""hi"""'],
      [-1.5, '-1.5'],
      [0.05, '0.05'],
      [null, ''],
    ];
    for (const [value, cell] of cases) expect(csvCell(value)).toBe(cell);
  });

  it('writes a header and one line per row', () => {
    expect(buildCsv(['Name', 'Amount'], [['=A', -1.5]])).toBe('"Name","Amount"\n"\'=A",-1.5\n');
  });

  it('says when the list reached 2,000 rows', () => {
    expect(limitNote(1999)).toBeNull();
    expect(limitNote(2000)).toContain('2,000');
    expect(limitNote(undefined)).toBeNull();
  });
});
