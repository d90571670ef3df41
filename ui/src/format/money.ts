// Money: amounts are whole paise. Every screen shows them one way,
// formatMoney's "₹1,23,456.78"; a box the user types into, and a sentence
// the back end also writes, keep the plain "123456.78" of paiseText. Typed
// rupees are read as text into paise, never through a floating-point number.

// "317.07" from 31707; negative amounts keep their sign.
export function paiseText(paise: number | bigint): string {
  const p = BigInt(paise);
  const sign = p < 0n ? '-' : '';
  const abs = p < 0n ? -p : p;
  return `${sign}${abs / 100n}.${String(abs % 100n).padStart(2, '0')}`;
}

// Whole rupees with Indian digit grouping: the last three digits, then
// pairs ("12,34,567").
export function indianDigits(digits: string): string {
  if (digits.length <= 3) return digits;
  const head = digits.slice(0, -3);
  const pairs = head.length % 2 === 1 ? [head.slice(0, 1)] : [];
  for (let i = head.length % 2; i < head.length; i += 2) pairs.push(head.slice(i, i + 2));
  return `${pairs.join(',')},${digits.slice(-3)}`;
}

// "₹1,23,456.78", "-₹50.00": rupees and paise, grouped the Indian way.
export function formatMoney(paise: number | bigint): string {
  const text = paiseText(paise);
  const negative = text.startsWith('-');
  const [whole, fraction] = (negative ? text.slice(1) : text).split('.');
  return `${negative ? '-' : ''}₹${indianDigits(whole)}.${fraction}`;
}

// "₹1,23,457": whole rupees (rounded half up), for chart scales and bars.
export function formatWholeRupees(paise: number): string {
  const rupees = Math.round(paise / 100);
  return `${rupees < 0 ? '-' : ''}₹${indianDigits(String(Math.abs(rupees)))}`;
}

// The paise of a typed amount: digits with at most two after the point, an
// optional "₹" and grouping commas; blank means 0. null when it is no amount.
export function parseRupees(text: string): bigint | null {
  const t = text.trim().replace(/^₹\s*/, '').replace(/,/g, '');
  if (t === '') return 0n;
  const m = /^(\d+)(?:\.(\d{0,2}))?$/.exec(t);
  if (!m) return null;
  return BigInt(m[1]) * 100n + BigInt((m[2] ?? '').padEnd(2, '0'));
}
