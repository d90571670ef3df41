// The query that reads the analytics dashboard (only when the user applies a
// span or filter; no polling) and the small reshaping the charts need.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useBlobCaller } from '../../app/SessionContext';
import type {
  AnalyticsQuery, DailyRow, Dashboard, DoctorRow, ExceptionStats, HeatCell, OperationsStats, SessionArgs,
} from '../../generated/api';
import { readDashboard } from './readDashboard';

// The label lists are sent as rows without a declaration of their own.
export type NamedCount = Dashboard['packages'][number];
export type ReasonCount = ExceptionStats['cancel_reasons'][number];
export type StaffWork = OperationsStats['staff'][number];

export function useDashboard(query: AnalyticsQuery | null) {
  const call = useBlobCaller();
  return useQuery({
    queryKey: ['analytics', query],
    queryFn: async () =>
      readDashboard(await call('analytics', { query: query as AnalyticsQuery } satisfies SessionArgs<'analytics'>)),
    enabled: query !== null,
    // Each answer is new: nothing of the last one to keep by comparing them.
    structuralSharing: false,
    // The last dashboard stays on screen (dimmed) while the next one is read.
    placeholderData: keepPreviousData,
    staleTime: Infinity,
    refetchOnWindowFocus: false,
  });
}

const DAY_MS = 86_400_000;

// The lab day n days after a "YYYY-MM-DD" day (n may be negative).
export function addDays(day: string, n: number): string {
  const ms = Date.parse(`${day}T00:00:00Z`) + n * DAY_MS;
  return new Date(ms).toISOString().slice(0, 10);
}

// Every day of the span, the days without orders as 0.
export function fillDays(from: string, to: string, rows: DailyRow[]): DailyRow[] {
  const byDay = new Map(rows.map((r) => [r.day, r]));
  const out: DailyRow[] = [];
  for (let d = from; d <= to && out.length <= 731; d = addDays(d, 1)) {
    out.push(byDay.get(d) ?? { day: d, orders: 0, tests: 0, billed: 0, collected: 0 });
  }
  return out;
}

// "+12%" / "−5%" / "new" against the previous period; null when both are 0.
export function changeText(now: number, before: number): string | null {
  if (before === 0) return now === 0 ? null : 'new';
  const pct = Math.round(((now - before) / before) * 100);
  return pct >= 0 ? `+${pct}%` : `−${Math.abs(pct)}%`;
}

// A 7 × 24 grid of order counts, rows Sunday (0) to Saturday.
export function heatGrid(cells: HeatCell[]): number[][] {
  const grid = Array.from({ length: 7 }, () => Array<number>(24).fill(0));
  for (const c of cells) if (c.dow >= 0 && c.dow < 7 && c.hour >= 0 && c.hour < 24) grid[c.dow][c.hour] = c.orders;
  return grid;
}

// "16 Dec" of a lab day.
export function shortDay(day: string): string {
  const d = new Date(Date.parse(`${day}T00:00:00Z`));
  return `${d.getUTCDate()} ${['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][d.getUTCMonth()]}`;
}


// A doctor's money still owed: billed less collected, never below 0 (the
// reply carries no due of its own).
export function doctorDue(d: Pick<DoctorRow, 'billed' | 'collected'>): number {
  return Math.max(0, d.billed - d.collected);
}

export { doctorKey, WALK_IN } from './dashboardParts';

// "45 min", "3 h 05 min", "2 d 4 h": a span of whole minutes.
export function minutesText(minutes: number): string {
  const m = Math.max(0, Math.round(minutes));
  if (m < 60) return `${m} min`;
  if (m < 24 * 60) return `${Math.floor(m / 60)} h ${String(m % 60).padStart(2, '0')} min`;
  return `${Math.floor(m / 1440)} d ${Math.floor((m % 1440) / 60)} h`;
}

// A share of 100 as a whole percentage, "—" when there is none.
export function percentText(pct: number | null): string {
  return pct === null ? '—' : `${Math.round(pct)}%`;
}

// "2.5 days", one decimal; "—" when nothing came back.
export function daysText(days: number | null): string {
  if (days === null) return '—';
  const one = Math.round(days * 10) / 10;
  return `${one} ${one === 1 ? 'day' : 'days'}`;
}
