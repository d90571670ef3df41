import { describe, expect, it } from 'vitest';
import { DEFAULT_LAB_SETTINGS } from '../../src/settings/labSettings';
import { billPaper } from '../../src/screens/billing/billPaper';
import { spanDays } from '../../src/screens/billing/CollectionCharts';
import { BAD_AMOUNT, REFUND_REASON, amountPaise, checkRefund } from '../../src/screens/billing/moneyMoves';
import { formatMoney, formatWholeRupees } from '../../src/format/money';

describe('typed rupees become paise exactly', () => {
  it.each([
    ['0.29', 29],
    ['317.07', 31707],
    ['1,500.5', 150050],
    ['₹ 20', 2000],
    ['', 0],
    ['0.1', 10],
    ['1.005', BAD_AMOUNT],
    ['-5', BAD_AMOUNT],
    ['1e3', BAD_AMOUNT],
    ['99999999999999999999', 'That amount is too large'],
  ])('%s', (typed, paise) => {
    expect(amountPaise(typed)).toBe(paise);
  });
});

describe('the bill paper follows the settings', () => {
  const lab = (over: Partial<typeof DEFAULT_LAB_SETTINGS>) => ({ ...DEFAULT_LAB_SETTINGS, ...over });
  it.each([
    [{ bill_paper: 'a5' }, 'page', 148, 210, 148],
    [{ bill_paper: 'a5', bill_orientation: 'landscape' }, 'page', 210, 148, 210],
    [{ bill_paper: 'a6', bill_placement: 'a4-top' }, 'page', 210, 297, 105],
    [{ bill_paper: 'a4', bill_placement: 'a4-top' }, 'page', 210, 297, 210],
    [{ bill_paper: 'custom', bill_custom_width_mm: 100, bill_custom_height_mm: 120 }, 'page', 100, 120, 100],
    [{ bill_paper: 'dot_matrix_half' }, 'dot_matrix', 241.3, 139.7, 241.3],
    [{ bill_paper: 'dot_matrix_full', bill_orientation: 'landscape' }, 'dot_matrix', 241.3, 279.4, 241.3],
    [{ bill_paper: 'thermal_80' }, 'thermal', null, null, 72],
    [{ bill_paper: 'thermal_58' }, 'thermal', null, null, 48],
  ])('%o', (over, kind, width, height, content) => {
    expect(billPaper(lab(over))).toEqual({ kind, widthMm: width, heightMm: height, contentWidthMm: content });
  });
});

describe('the charts show every day of the span', () => {
  it('counts back from the last day, across a month end', () => {
    expect(spanDays('2026-03-01', 3)).toEqual(['2026-02-27', '2026-02-28', '2026-03-01']);
    expect(spanDays('not a day', 3)).toEqual([]);
  });
});

describe('money grouped the Indian way', () => {
  it.each([
    [0, '₹0.00'],
    [99999, '₹999.99'],
    [100000, '₹1,000.00'],
    [12345678, '₹1,23,456.78'],
    [123456789012, '₹1,23,45,67,890.12'],
    [-500000, '-₹5,000.00'],
  ])('%i paise', (paise, shown) => {
    expect(formatMoney(paise)).toBe(shown);
  });

  it.each([
    [0, '₹0'],
    [149, '₹1'],
    [1234567800, '₹1,23,45,678'],
    [-10000000, '-₹1,00,000'],
  ])('%i paise in whole rupees', (paise, shown) => {
    expect(formatWholeRupees(paise)).toBe(shown);
  });
});

describe('a refund is checked before it is confirmed', () => {
  // 500.00 paid, 100.00 of it already refunded: 400.00 may go back.
  const refundable = 40000;
  it.each([
    ['400', 'Charged twice', { paise: 40000 }],
    ['ten', 'Charged twice', { problem: BAD_AMOUNT, field: 'amount' }],
    ['50', '  dup ', { problem: REFUND_REASON, field: 'reason' }],
    // The reason is the program's first check, as it is there.
    ['0', 'abc', { problem: REFUND_REASON, field: 'reason' }],
    ['0', 'Charged twice', { problem: 'refund must be more than zero', field: 'amount' }],
    ['400.01', 'Charged twice', { problem: 'refund 400.01 is more than the refundable 400.00', field: 'amount' }],
  ])('%s with %j', (amount, reason, wanted) => {
    expect(checkRefund(amount, reason, refundable)).toEqual(wanted);
  });
});
