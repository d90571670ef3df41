// The number forms of the catalogue screens: rupee prices (kept in paise),
// GST in percent (kept in basis points), and the plain numbers of the editors.
// Each reader answers null for text that is not such a number.

// 35000 → "350.00", 5 → "0.05"; no grouping and no currency sign.
export function formatRupees(paise: number): string {
  const sign = paise < 0 ? '-' : '';
  const abs = Math.abs(paise);
  return `${sign}${Math.trunc(abs / 100)}.${String(abs % 100).padStart(2, '0')}`;
}

// "350", "350.5", "350.05" → paise; at most two decimals, no sign or grouping.
export function parseRupees(text: string): number | null {
  const m = /^(\d+)(?:\.(\d{0,2}))?$/.exec(text.trim());
  if (!m) return null;
  const paise = Number(m[1]) * 100 + Number((m[2] ?? '').padEnd(2, '0'));
  return Number.isSafeInteger(paise) ? paise : null;
}

// 1800 → "18", 1250 → "12.5", 5 → "0.05".
export function formatGstPercent(bp: number): string {
  return String(bp / 100);
}

// A rate from 0 to 28 percent, in basis points (12.345 → 1235).
export function parseGstPercent(text: string): number | null {
  const n = parseNumber(text);
  if (n === null || n < 0 || n > 28) return null;
  return Math.round(n * 100);
}

// A plain decimal number ("12", "-0.5", ".5"); null for anything else.
export function parseNumber(text: string): number | null {
  const t = text.trim();
  if (!/^-?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

// A whole number from 0 up to max.
export function parseWhole(text: string, max: number): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n <= max ? n : null;
}

// An integer that may be negative (sort order).
export function parseInteger(text: string): number | null {
  const t = text.trim();
  if (!/^-?\d+$/.test(t)) return null;
  const n = Number(t);
  return Number.isSafeInteger(n) ? n : null;
}

// Optional keys of a generated record may be missing as well as null.
export function numberText(n: number | null | undefined): string {
  return n === null || n === undefined ? '' : String(n);
}
