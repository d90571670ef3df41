// The key figures of the span, each with its value in the span of equal
// length just before and the change against it.
import type { Kpis } from '../../generated/api';
import { changeText, minutesText, percentText } from './analytics';
import { count, money } from './bits';

function KpiCard({ label, value, before, now, then }: { label: string; value: string; before: string; now: number; then: number }) {
  const change = changeText(now, then);
  return (
    <div className="kpi-card">
      <span className="kpi-label">{label}</span>
      <span className="kpi-value">{value}</span>
      <span className="kpi-change">
        Before: {before}
        {change ? ` · ${change}` : ''}
      </span>
    </div>
  );
}

export function KpiCards({ k, p }: { k: Kpis; p: Kpis }) {
  const minutes = (m: number | null) => (m === null ? '—' : minutesText(m));
  // A figure that may be missing (no turnaround measured) is shown by `text`
  // as it is; the change is judged against nought then.
  const figure = (label: string, key: keyof Kpis, text: (v: number | null) => string) => (
    <KpiCard label={label} value={text(k[key])} before={text(p[key])} now={k[key] ?? 0} then={p[key] ?? 0} />
  );
  const card = (label: string, key: keyof Kpis, show: (v: number) => string) => figure(label, key, (v) => show(v ?? 0));
  return (
    <div className="kpi-grid" aria-label="Key figures">
      {card('Orders', 'orders', count)}
      {card('Cancelled', 'cancelled', count)}
      <KpiCard
        label="Patients"
        value={`${count(k.patients)} (${count(k.new_patients)} new)`}
        before={`${count(p.patients)} (${count(p.new_patients)} new)`}
        now={k.patients}
        then={p.patients}
      />
      {card('Tests', 'tests', count)}
      {card('Gross', 'gross', money)}
      {card('Discount', 'discount', money)}
      {card('Billed', 'billed', money)}
      {card('Collected', 'collected', money)}
      {card('Due', 'due', money)}
      {card('Refunds', 'refunds', money)}
      {figure('Average turnaround', 'avg_tat_min', minutes)}
      {figure('On time', 'on_time_pct', percentText)}
    </div>
  );
}
