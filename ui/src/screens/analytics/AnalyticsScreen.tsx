// Analytics: a span of lab days and three filters, applied with Apply (a
// long span takes seconds, so nothing is read while the user is still
// choosing). The last dashboard stays on screen, dimmed, while the next one
// is read.
import { useState, type FormEvent } from 'react';
import { formatLabDateTime, labDay } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { buildCsv, CsvExportButton } from '../../components/CsvExportButton';
import { useTests } from '../catalog/catalogQueries';
import { rupees } from '../orders/money';
import { useReferrers } from '../orders/patients';
import { addDays, changeText, fillDays, useDashboard, type AnalyticsQuery, type Dashboard, type Kpis } from './analytics';
import {
  AgesChart, DailyChart, DoctorDaysChart, PayModesChart, SexChart, TopReferrersChart, TopTestsChart,
} from './DashboardCharts';
import { HeatMap } from './HeatMap';
import './analytics.css';

const SELF = 'self';
const NO_SECTION = '__none';

export function AnalyticsScreen() {
  const today = labDay();
  const [from, setFrom] = useState(addDays(today, -29));
  const [to, setTo] = useState(today);
  const [referrer, setReferrer] = useState('');
  const [category, setCategory] = useState('');
  const [testId, setTestId] = useState('');
  const [applied, setApplied] = useState<AnalyticsQuery>({
    from_day: addDays(today, -29), to_day: today, referrer: null, category: null, test_id: null,
  });
  const dashboard = useDashboard(applied);
  const referrers = useReferrers();
  const tests = useTests();
  const categories = [...new Set((tests.data ?? []).map((t) => t.category).filter((c) => c !== ''))].sort();

  const apply = (e: FormEvent) => {
    e.preventDefault();
    setApplied({ from_day: from, to_day: to, referrer: referrer || null, category: category || null, test_id: testId || null });
  };

  const d = dashboard.data;
  return (
    <div className="analytics">
      <h1>Analytics</h1>
      <form className="panel analytics-filters" onSubmit={apply}>
        <label>
          From
          <input type="date" value={from} onChange={(e) => setFrom(e.target.value)} />
        </label>
        <label>
          To
          <input type="date" value={to} onChange={(e) => setTo(e.target.value)} />
        </label>
        <label>
          Referrer
          <select value={referrer} onChange={(e) => setReferrer(e.target.value)}>
            <option value="">All referrers</option>
            <option value={SELF}>Self / walk-in</option>
            {(referrers.data ?? []).map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Section
          <select value={category} onChange={(e) => setCategory(e.target.value)}>
            <option value="">All sections</option>
            <option value={NO_SECTION}>No section</option>
            {categories.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <label>
          Test
          <select value={testId} onChange={(e) => setTestId(e.target.value)}>
            <option value="">All tests</option>
            {(tests.data ?? []).map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
          </select>
        </label>
        <button type="submit" disabled={dashboard.isFetching}>
          {dashboard.isFetching ? 'Reading…' : 'Apply'}
        </button>
        {dashboard.isFetching && <span className="analytics-progress" role="progressbar" aria-label="Reading the dashboard" />}
      </form>
      {dashboard.isError && (
        <p className="form-error" role="alert">
          {toApiError(dashboard.error).message}
        </p>
      )}
      {d && (
        <div className={dashboard.isFetching ? 'analytics-body stale' : 'analytics-body'} aria-busy={dashboard.isFetching}>
          <DashboardView d={d} from={dashboard.isPlaceholderData ? null : applied.from_day} to={applied.to_day} />
        </div>
      )}
    </div>
  );
}

function KpiCard({ label, value, now, before }: { label: string; value: string; now: number; before: number }) {
  const change = changeText(now, before);
  return (
    <div className="kpi-card">
      <span className="kpi-label">{label}</span>
      <span className="kpi-value">{value}</span>
      <span className="kpi-change">{change ? `${change} vs previous` : 'no change'}</span>
    </div>
  );
}

function KpiCards({ k, p }: { k: Kpis; p: Kpis }) {
  const minutes = (m: number | null) => (m === null ? '—' : `${Math.round(m)} min`);
  const pct = (x: number | null) => (x === null ? '—' : `${Math.round(x)}%`);
  return (
    <div className="kpi-grid" aria-label="Key figures">
      <KpiCard label="Orders" value={String(k.orders)} now={k.orders} before={p.orders} />
      <KpiCard label="Patients" value={`${k.patients} (${k.new_patients} new)`} now={k.patients} before={p.patients} />
      <KpiCard label="Tests" value={String(k.tests)} now={k.tests} before={p.tests} />
      <KpiCard label="Billed" value={rupees(k.billed)} now={k.billed} before={p.billed} />
      <KpiCard label="Collected" value={rupees(k.collected)} now={k.collected} before={p.collected} />
      <KpiCard label="Due" value={rupees(k.due)} now={k.due} before={p.due} />
      <KpiCard label="Refunds" value={rupees(k.refunds)} now={k.refunds} before={p.refunds} />
      <KpiCard label="Cancelled" value={String(k.cancelled)} now={k.cancelled} before={p.cancelled} />
      <KpiCard label="Average turnaround" value={minutes(k.avg_tat_min)} now={k.avg_tat_min ?? 0} before={p.avg_tat_min ?? 0} />
      <KpiCard label="On time" value={pct(k.on_time_pct)} now={k.on_time_pct ?? 0} before={p.on_time_pct ?? 0} />
    </div>
  );
}

function ReasonTable({ title, rows }: { title: string; rows: { label: string; count: number; amount: number }[] }) {
  return (
    <section className="panel" aria-label={title}>
      <h2>{title}</h2>
      {rows.length === 0 ? (
        <p className="hint">None in this span.</p>
      ) : (
        <table className="data-table">
          <thead>
            <tr><th>Reason</th><th className="num">Count</th><th className="num">Amount</th></tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={i}>
                <td>{r.label}</td>
                <td className="num">{r.count}</td>
                <td className="num">{rupees(r.amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

function DashboardView({ d, from, to }: { d: Dashboard; from: string | null; to: string }) {
  const [doctor, setDoctor] = useState<string>('');
  const first = from ?? addDays(to, -(d.days - 1));
  const chosen = d.doctors.find((r) => (r.referrer_id ?? SELF) === doctor) ?? d.doctors[0];
  const chosenKey = chosen ? chosen.referrer_id ?? SELF : '';
  const ex = d.exceptions;
  return (
    <>
      <KpiCards k={d.kpis} p={d.previous} />
      <DailyChart rows={fillDays(first, to, d.daily)} />
      <DailyCsv rows={fillDays(first, to, d.daily)} first={first} to={to} />
      <section className="panel" aria-label="Busiest times">
        <h2>Busiest times</h2>
        <HeatMap cells={d.heatmap} />
      </section>
      <div className="chart-pair">
        <PayModesChart rows={d.pay_modes} />
        <TopTestsChart rows={d.tests} />
      </div>
      <div className="chart-pair">
        <TopReferrersChart rows={d.doctors} />
        <section className="panel" aria-label="One referrer">
          <h2>One referrer</h2>
          <label>
            Referrer
            <select value={chosenKey} onChange={(e) => setDoctor(e.target.value)}>
              {d.doctors.map((r) => (
                <option key={r.referrer_id ?? SELF} value={r.referrer_id ?? SELF}>
                  {r.name}
                </option>
              ))}
            </select>
          </label>
          {chosen && (
            <DoctorDaysChart
              name={chosen.name}
              rows={d.doctor_daily.filter((r) => (r.referrer_id ?? SELF) === chosenKey)}
            />
          )}
        </section>
      </div>
      <div className="chart-pair">
        <AgesChart rows={d.patients.ages} />
        <SexChart male={d.patients.male} female={d.patients.female} other={d.patients.other} />
      </div>
      <div className="chart-pair">
        <ReasonTable title="Cancellation reasons" rows={ex.cancel_reasons.map((r) => ({ label: r.reason, count: r.count, amount: r.amount }))} />
        <ReasonTable title="Refund reasons" rows={ex.refund_reasons.map((r) => ({ label: r.reason, count: r.count, amount: r.amount }))} />
      </div>
      <div className="chart-pair">
        <ReasonTable title="Sample rejections" rows={d.quality.reject_reasons.map((r) => ({ label: r.name, count: r.count, amount: r.amount }))} />
        <ReasonTable title="Handed over unpaid" rows={ex.unpaid_reasons.map((r) => ({ label: r.reason, count: r.count, amount: r.amount }))} />
      </div>
      <section className="panel" aria-label="Refunds">
        <h2>Refunds</h2>
        {ex.refund_list.length === 0 ? (
          <p className="hint">No refunds in this span.</p>
        ) : (
          <table className="data-table refunds-table">
            <thead>
              <tr><th>When</th><th>Order</th><th>Patient</th><th>Reason</th><th>By</th><th className="num">Amount</th></tr>
            </thead>
            <tbody>
              {ex.refund_list.map((r, i) => (
                <tr key={i}>
                  <td>{r.at ? formatLabDateTime(r.at) : '—'}</td>
                  <td>{r.order_no}</td>
                  <td>{r.patient}</td>
                  <td>{r.reason}</td>
                  <td>{r.by ?? '—'}</td>
                  <td className="num">{rupees(r.amount)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
    </>
  );
}

// The day-by-day figures as a CSV file the page writes itself; amounts in
// rupees.
function DailyCsv({ rows, first, to }: { rows: ReturnType<typeof fillDays>; first: string; to: string }) {
  const call = useCaller();
  const inRupees = (paise: number) => Number((paise / 100).toFixed(2));
  return (
    <div className="analytics-export">
      <CsvExportButton
        defaultName={`analytics-${first}-to-${to}.csv`}
        label="Export days as CSV"
        save={async (path) => {
          const contents = buildCsv(
            ['Day', 'Orders', 'Tests', 'Billed', 'Collected'],
            rows.map((r) => [r.day, r.orders, r.tests, inRupees(r.billed), inRupees(r.collected)]),
          );
          await call('save_csv', { path, contents });
        }}
      />
    </div>
  );
}
