// The analytics dashboard as `analytics` sends it, the query that reads it
// (only when the user applies a span or filter; no polling) and the small
// reshaping the charts need.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useCaller } from '../../app/SessionContext';

export interface Kpis {
  orders: number;
  cancelled: number;
  patients: number;
  new_patients: number;
  tests: number;
  gross: number;
  discount: number;
  billed: number;
  collected: number;
  due: number;
  refunds: number;
  avg_tat_min: number | null;
  on_time_pct: number | null;
}
// The shared label rows: packages, payment modes, ages, reject and
// cancellation reasons.
export interface NamedCount { name: string; count: number; amount: number }
export interface ReasonCount { reason: string; count: number; amount: number }
export interface DailyRow { day: string; orders: number; tests: number; billed: number; collected: number }
export interface HeatCell { dow: number; hour: number; orders: number }
export interface TestRow {
  test_id: string; code: string; name: string; category: string; sample_type: string; count: number; billed: number;
  avg_tat_min: number | null; on_time_pct: number | null; abnormal: number; critical: number; results: number;
}
export interface DoctorRow {
  referrer_id: string | null; name: string; orders: number; patients: number; tests: number; gross: number;
  discount: number; billed: number; collected: number; last_order_at: number;
}
export interface DoctorTestRow {
  referrer_id: string | null; test_id: string; name: string; category: string; sample_type: string; count: number;
  billed: number; in_package: number;
}
export interface DoctorDayRow { referrer_id: string | null; day: string; orders: number; billed: number }
export interface PatientMix { male: number; female: number; other: number; ages: NamedCount[]; avg_bill: number | null }
export interface OutsideLab { lab: string; sent: number; received: number; avg_days: number | null }
export interface Quality {
  samples: number; rejected: number; reject_reasons: NamedCount[]; results: number; abnormal: number; critical: number;
  by_analyzer: number; amendments: number; send_backs: number; qc_runs: number; qc_rejected: number;
  outsourced: OutsideLab[];
}
export interface StaffWork { name: string; tests_entered: number; verified: number }
export interface OverdueOrder { order_id: string; order_no: string; patient_name: string; minutes_late: number }
export interface Operations {
  cancel_reasons: NamedCount[]; unpaid_handovers: number; unpaid_handover_amount: number; staff: StaffWork[];
  overdue: OverdueOrder[];
}
export interface ExceptionRow {
  at: number; order_id: string; order_no: string; patient: string; reason: string; by: string | null; amount: number;
  still_due: number;
}
export interface Exceptions {
  cancelled: number; cancelled_value: number; cancel_reasons: ReasonCount[]; cancel_by: ReasonCount[];
  cancels: ExceptionRow[];
  refunds: number; refund_amount: number; refund_reasons: ReasonCount[]; refund_by: ReasonCount[];
  refund_list: ExceptionRow[];
  unpaid: number; unpaid_amount: number; unpaid_open: number; unpaid_reasons: ReasonCount[]; unpaid_list: ExceptionRow[];
}
export interface Dashboard {
  days: number;
  kpis: Kpis;
  previous: Kpis;
  daily: DailyRow[];
  heatmap: HeatCell[];
  tests: TestRow[];
  packages: NamedCount[];
  pay_modes: NamedCount[];
  doctors: DoctorRow[];
  doctor_tests: DoctorTestRow[];
  doctor_daily: DoctorDayRow[];
  patients: PatientMix;
  quality: Quality;
  operations: Operations;
  exceptions: Exceptions;
}

export interface AnalyticsQuery {
  from_day: string;
  to_day: string;
  referrer: string | null; // "self" for walk-ins
  category: string | null; // "__none" for tests without a section
  test_id: string | null;
}

export function useDashboard(query: AnalyticsQuery | null) {
  const call = useCaller();
  return useQuery({
    queryKey: ['analytics', query],
    queryFn: () => call<Dashboard>('analytics', { query }),
    enabled: query !== null,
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

// The key a doctor's rows share across the three doctor lists; walk-ins
// (no referrer) have their own.
export const WALK_IN = 'self';
export const doctorKey = (referrerId: string | null): string => referrerId ?? WALK_IN;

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
