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
  const card = (label: string, key: keyof Kpis, show: (v: number) => string) => (
    <KpiCard label={label} value={show(k[key] ?? 0)} before={show(p[key] ?? 0)} now={k[key] ?? 0} then={p[key] ?? 0} />
  );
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
      <KpiCard
        label="Average turnaround"
        value={minutes(k.avg_tat_min)}
        before={minutes(p.avg_tat_min)}
        now={k.avg_tat_min ?? 0}
        then={p.avg_tat_min ?? 0}
      />
      <KpiCard
        label="On time"
        value={percentText(k.on_time_pct)}
        before={percentText(p.on_time_pct)}
        now={k.on_time_pct ?? 0}
        then={p.on_time_pct ?? 0}
      />
    </div>
  );
}
