// The span and limit of the order lists, as the back end applies them.

// The most rows list_orders answers.
export const HISTORY_LIMIT = 2000;

// The typed number of days as the back end counts it: 0 or nothing is one
// day, more than a leap year is 366.
export function clampDays(text: string): number {
  const n = Number.parseInt(text.trim(), 10);
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(366, n);
}
