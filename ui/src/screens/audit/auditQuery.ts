// What the Audit log asks audit_search for, and how an entry's detail reads.
import { LAB_OFFSET_MS } from '../../app/labTime';
import type { AuditQuery } from '../../generated/api';
import { formatMoney } from '../../format/money';
import { actionsOfFilter, LOOK_ACTIONS } from './auditActions';

export const AUDIT_PAGE = 100;
export const DATES_REVERSED = 'The start date is after the end date';
export const TEXT_TOO_LONG = 'Search text is too long';
const DAY_MS = 86_400_000;

export interface AuditFilters {
  q: string;
  // Lab days, "YYYY-MM-DD", or "" for no bound.
  from: string;
  to: string;
  // "" everyone, "system" entries without a user, else a user's id.
  staff: string;
  // See actionsOfFilter.
  action: string;
  includeLooks: boolean;
}

export const NO_FILTERS: AuditFilters = { q: '', from: '', to: '', staff: '', action: '', includeLooks: false };

// The first instant of a lab day (midnight at +05:30).
export function labMidnightMs(day: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return null;
  return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) - LAB_OFFSET_MS;
}

// The refusal of a span whose start is after its end, which the page makes
// itself: the end is sent as the next day's midnight, so a start one day
// after the end would reach the program as an empty span, not a refusal.
export function spanProblem(f: Pick<AuditFilters, 'from' | 'to'>): string | null {
  return f.from !== '' && f.to !== '' && f.from > f.to ? DATES_REVERSED : null;
}

export function auditQuery(f: AuditFilters, beforeSeq: number | null): AuditQuery {
  const actions = actionsOfFilter(f.action);
  const from = labMidnightMs(f.from);
  const to = labMidnightMs(f.to);
  return {
    q: f.q,
    from_ms: from,
    // The end day is included: the span ends at the next lab midnight.
    to_ms: to === null ? null : to + DAY_MS,
    user_id: f.staff === '' ? null : f.staff,
    actions,
    // A look asked for by name is shown even when looks are left out.
    exclude_actions: f.includeLooks ? [] : LOOK_ACTIONS.filter((a) => !actions.includes(a)),
    before_seq: beforeSeq,
    limit: AUDIT_PAGE,
  };
}

// Amounts in paise, by detail key; a discount change's "from" and "to" too.
const MONEY_KEYS = new Set(['amount', 'total', 'discount', 'grand_total', 'paid', 'due', 'refunded']);

function valueText(action: string, key: string, value: unknown): string {
  if (typeof value === 'number' && (MONEY_KEYS.has(key) || (action === 'billing.discount' && (key === 'from' || key === 'to')))) {
    return formatMoney(value);
  }
  if (typeof value === 'string') return value;
  if (value === null) return '—';
  if (Array.isArray(value) && value.every((v) => typeof v !== 'object' || v === null)) return value.map(String).join(', ');
  return JSON.stringify(value);
}

// The detail as the program sends it (compact JSON, hidden values already
// "[hidden]") in words: "reason: wrong tube · type: EDTA".
export function detailText(action: string, detail: string): string {
  let value: unknown;
  try {
    value = JSON.parse(detail);
  } catch {
    return detail;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return JSON.stringify(value);
  return Object.entries(value as Record<string, unknown>)
    .map(([key, v]) => `${key.replace(/_/g, ' ')}: ${valueText(action, key, v)}`)
    .join(' · ');
}
