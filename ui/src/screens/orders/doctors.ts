// The doctors page's figures: referrer_stats rows found by doctor, and the
// length of each doctor's bar against the busiest one.
import type { ReferrerStats } from '../../generated/api';

// The span of the figures, in lab days ending today.
export const STATS_DAYS = 30;

// Rows by doctor id; walk-in orders (no doctor) under ''.
export function statsByDoctor(rows: ReferrerStats[]): Map<string, ReferrerStats> {
  return new Map(rows.map((r) => [r.referrer_id ?? '', r]));
}

// A bar's length in percent of the longest: at least a sliver for any
// value above nothing, so that one order still shows.
export function barPercent(value: number, max: number): number {
  if (value <= 0 || max <= 0) return 0;
  return Math.max(2, Math.round((value / max) * 100));
}
