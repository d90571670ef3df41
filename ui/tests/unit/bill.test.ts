import { describe, expect, it } from 'vitest';
import { computeBill, BAD_DISCOUNT, type BillTotals } from '../../src/screens/orders/bill';
import { paiseText, parseRupees } from '../../src/format/money';

const line = (amount: bigint, gst_rate_bp: number) => ({ description: 'x', amount, gst_rate_bp });

describe('computeBill', () => {
  it('spreads the discount and taxes each line as the back end does', () => {
    const bill = computeBill([line(10000n, 1800), line(20000n, 500)], 1000n) as BillTotals;
    expect(bill.lines.map((l) => l.discount)).toEqual([333n, 667n]);
    expect(bill.lines.map((l) => l.gst)).toEqual([1740n, 967n]);
    expect(bill.lines.map((l) => l.total)).toEqual([11407n, 20300n]);
    expect(bill.grand_total).toBe(31707n);
    expect(bill.subtotal).toBe(30000n);
  });

  it('hands leftover paise to the earlier line on equal remainders', () => {
    const bill = computeBill([line(100n, 0), line(100n, 0), line(100n, 0)], 2n) as BillTotals;
    expect(bill.lines.map((l) => l.discount)).toEqual([1n, 1n, 0n]);
  });

  it('rounds GST half away from zero', () => {
    // 50 @ 100 bp = 0.5 paise -> 1; 49 @ 100 bp = 0.49 -> 0
    const bill = computeBill([line(50n, 100), line(49n, 100)], 0n) as BillTotals;
    expect(bill.lines.map((l) => l.gst)).toEqual([1n, 0n]);
  });

  it.each([
    [[line(100n, 0)], 101n],
    [[line(100n, 0)], -1n],
    [[], 1n],
  ])('refuses a discount outside 0..subtotal', (lines, discount) => {
    expect(computeBill(lines, discount)).toEqual({ error: BAD_DISCOUNT });
  });

  it('stays exact beyond what a float holds', () => {
    const big = 9_007_199_254_740_993n; // 2^53 + 1
    const bill = computeBill([line(big, 0)], 0n) as BillTotals;
    expect(bill.grand_total).toBe(big);
  });
});

describe('rupees as text', () => {
  it.each([
    ['317.07', 31707n],
    ['317.1', 31710n],
    ['317', 31700n],
    [' ₹1,200.50 ', 120050n],
    ['0.29', 29n],
    ['', 0n],
    ['90071992547409.93', 9007199254740993n],
  ])('reads %j as paise', (text, paise) => {
    expect(parseRupees(text)).toBe(paise);
  });

  it.each(['1.234', '-5', '1e3', 'abc', '1.2.3', '.5'])('refuses %j', (text) => {
    expect(parseRupees(text)).toBeNull();
  });

  it('writes paise as rupees', () => {
    expect(paiseText(31707)).toBe('317.07');
    expect(paiseText(-50)).toBe('-0.50');
    expect(paiseText(5)).toBe('0.05');
  });
});
