import { describe, expect, it } from 'vitest';
import { daysText, doctorDue, minutesText, percentText } from '../../src/screens/analytics/analytics';

describe('the figures the dashboard works out', () => {
  it.each([
    [{ billed: 50000, collected: 20000 }, 30000],
    [{ billed: 50000, collected: 50000 }, 0],
    // Paid beyond the bill: nothing is due, never a negative due.
    [{ billed: 50000, collected: 60000 }, 0],
  ])('a doctor with %j has %i due', (row, due) => {
    expect(doctorDue(row)).toBe(due);
  });

  it.each([
    [0, '0 min'],
    [59.6, '1 h 00 min'],
    [125, '2 h 05 min'],
    [1500, '1 d 1 h'],
    [-3, '0 min'],
  ])('%f minutes read %s', (minutes, text) => {
    expect(minutesText(minutes)).toBe(text);
  });

  it.each([
    [null, '—'],
    [2.5, '2.5 days'],
    [1.04, '1 day'],
    [0.333, '0.3 days'],
  ])('%s days read %s', (days, text) => {
    expect(daysText(days)).toBe(text);
  });

  it.each([
    [null, '—'],
    [66.666, '67%'],
    [100, '100%'],
  ])('%s percent reads %s', (pct, text) => {
    expect(percentText(pct)).toBe(text);
  });
});
