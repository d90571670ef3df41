// Lab time: India Standard Time, a fixed +05:30 with no daylight saving.
// Every time the screens show is lab time, whatever zone the computer or the
// browser is set to, so only the UTC readings of a shifted Date are used.
export const LAB_OFFSET_MS = 19800 * 1000;

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n: number) => String(n).padStart(2, '0');

function shifted(ms: number): Date {
  return new Date(ms + LAB_OFFSET_MS);
}

// "16 Dec 2026"
export function formatLabDate(ms: number): string {
  const d = shifted(ms);
  return `${d.getUTCDate()} ${MONTHS[d.getUTCMonth()]} ${d.getUTCFullYear()}`;
}

// "16 Dec 2026, 09:05"
export function formatLabDateTime(ms: number): string {
  const d = shifted(ms);
  return `${formatLabDate(ms)}, ${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;
}

// The lab's calendar day of an instant, "2026-12-16"; today's by default.
export function labDay(ms: number = Date.now()): string {
  const d = shifted(ms);
  return `${d.getUTCFullYear()}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}`;
}
