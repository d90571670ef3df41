import { describe, expect, it } from 'vitest';
import { doubleBilling, findItems, type Item } from '../../src/screens/orders/orderItems';
import { scanMatchOf } from '../../src/screens/orders/scanMatch';
import type { OrderDetail } from '../../src/orders/orderDetail';

const test = (id: string, code: string, name: string): Item => ({ kind: 'test', id, code, name, price: 100, gst_rate_bp: 0, test_ids: [id] });
const pack = (id: string, code: string, name: string, tests: string[]): Item => ({
  kind: 'package',
  id,
  code,
  name,
  price: 100,
  gst_rate_bp: 0,
  test_ids: tests,
});

const t25 = test('t25', 'T25', 'Test 25');
const t2 = test('t2', 'T2', 'Test 2');
const chol = test('chol', 'CHOL', 'Cholesterol');
const trig = test('trig', 'TRIG', 'Triglycerides');
const lipid = pack('lipid', 'LIPID', 'Lipid profile', ['chol', 'trig']);
const heart = pack('heart', 'HEART', 'Heart check', ['chol']);
const names = new Map([chol, trig, t2, t25].map((t) => [t.id, t.name]));
const nameOf = (id: string) => names.get(id) ?? id;

describe('finding tests and packages', () => {
  const catalogue = [lipid, t25, t2, chol];
  it.each([
    ['Test 2', [t2, t25]],
    ['test 2', [t2, t25]],
    ['t25', [t25]],
    // A code matches only whole, a name anywhere: "lip" finds the package
    // by its name, "LIP" is no code.
    ['chol', [chol]],
    ['lip', [lipid]],
    ['ol', [chol]],
    ['  ', []],
  ])('%j lists %j', (typed, wanted) => {
    expect(findItems(catalogue, typed, []).map((i) => i.id)).toEqual((wanted as Item[]).map((i) => i.id));
  });

  it('leaves out what is on the order already', () => {
    expect(findItems(catalogue, 'test', [t2]).map((i) => i.id)).toEqual(['t25']);
  });
});

describe('a test on two lines is refused as the second is added', () => {
  it.each([
    // The test first, then a package holding it, and the other way round.
    [[chol], lipid, 'Cholesterol is already included in Lipid profile — remove the separate Cholesterol test'],
    [[lipid], chol, 'Cholesterol is already included in Lipid profile — remove the separate Cholesterol test'],
    // Two packages sharing a test.
    [[lipid], heart, 'Cholesterol is in both Lipid profile and Heart check — it would be billed twice'],
    [[heart, trig], lipid, 'Cholesterol is in both Heart check and Lipid profile — it would be billed twice'],
    [[heart], trig, null],
  ])('%#', (chosen, next, wanted) => {
    expect(doubleBilling(chosen as Item[], next as Item, nameOf)).toBe(wanted);
  });
});

describe('a scanned code matching two orders', () => {
  const detail = (orderNo: string, tubes: [string, string][]) =>
    ({
      order: { id: `id-${orderNo}`, order_no: orderNo, ordered_at: 0, status: 'queue' },
      patient: { name: 'Asha' },
      samples: tubes.map(([sample_no, sample_type]) => ({ sample_no, sample_type })),
    }) as unknown as OrderDetail;

  it.each([
    [detail('2612150007', [['2612150003', 'Serum']]), 'Its order number'],
    [detail('2612150003', [['2612150007', 'EDTA']]), 'One of its tubes (EDTA)'],
    // A tube whose tests were all cancelled is not listed in the detail.
    [detail('2612150003', []), 'One of its tubes'],
  ])('%#', (d, matched) => {
    expect(scanMatchOf(d, ' 2612150007 ').matched).toBe(matched);
  });

  it("tells the patients apart by today's age and sex", () => {
    const d = { ...detail('2612150007', []), age_days_today: 19000, patient: { name: 'Asha', sex: 'female' } } as unknown as OrderDetail;
    expect(scanMatchOf(d, '2612150007').ageSex).toBe('52 y female');
  });
});
