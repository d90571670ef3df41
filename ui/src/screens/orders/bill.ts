// The bill preview of a new order, worked out exactly as the back end bills:
// the discount is spread over the lines in proportion to their amounts
// (whole paise, the leftover paise to the largest remainders, the earlier
// line first on a tie), GST is taken on each line's taxable amount and
// rounded half away from zero. BigInt throughout, so no paisa is lost.
import { sentences } from '../../generated/api';

export interface BillLine {
  description: string;
  amount: bigint; // paise
  gst_rate_bp: number; // 1800 = 18 %
}

export interface LineTotal extends BillLine {
  discount: bigint;
  taxable: bigint;
  gst: bigint;
  total: bigint;
}

export interface BillTotals {
  lines: LineTotal[];
  subtotal: bigint;
  discount: bigint;
  taxable: bigint;
  gst: bigint;
  grand_total: bigint;
}

// The back end's texts for a discount it refuses.
export const BAD_DISCOUNT = sentences.bad_discount.text;

function spreadDiscount(lines: BillLine[], subtotal: bigint, discount: bigint): bigint[] {
  const shares = lines.map(() => 0n);
  if (discount === 0n || subtotal === 0n) return shares;
  const remainders: bigint[] = [];
  let handedOut = 0n;
  lines.forEach((l, i) => {
    const product = l.amount * discount;
    shares[i] = product / subtotal;
    remainders.push(product - shares[i] * subtotal);
    handedOut += shares[i];
  });
  // Stable: on equal remainders the earlier line comes first.
  const ranking = lines.map((_, i) => i).sort((a, b) => (remainders[b] > remainders[a] ? 1 : remainders[b] < remainders[a] ? -1 : a - b));
  for (let k = 0n; k < discount - handedOut; k += 1n) shares[ranking[Number(k)]] += 1n;
  return shares;
}

function roundedTax(taxableTimesRate: bigint): bigint {
  const q = taxableTimesRate / 10000n;
  const r = taxableTimesRate % 10000n;
  if (r >= 5000n) return q + 1n;
  if (r <= -5000n) return q - 1n;
  return q;
}

// The bill, or the reason the discount cannot be taken.
export function computeBill(lines: BillLine[], discount: bigint): BillTotals | { error: string } {
  if (lines.some((l) => l.amount < 0n)) return { error: sentences.negative_line.text };
  const subtotal = lines.reduce((sum, l) => sum + l.amount, 0n);
  if (discount < 0n || discount > subtotal) return { error: BAD_DISCOUNT };
  const shares = spreadDiscount(lines, subtotal, discount);
  const bill: BillTotals = { lines: [], subtotal, discount, taxable: 0n, gst: 0n, grand_total: 0n };
  lines.forEach((l, i) => {
    const taxable = l.amount - shares[i];
    const gst = roundedTax(taxable * BigInt(l.gst_rate_bp));
    const total = taxable + gst;
    bill.lines.push({ ...l, discount: shares[i], taxable, gst, total });
    bill.taxable += taxable;
    bill.gst += gst;
    bill.grand_total += total;
  });
  return bill;
}
