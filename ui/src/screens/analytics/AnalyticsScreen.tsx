// Analytics: a span of lab days and three filters, applied with Apply (a
// long span takes seconds, so nothing is read while the user is still
// choosing). The last dashboard stays on screen, dimmed, while the next one
// is read. The key figures stay above the sections; every figure of the
// reply is shown in one of them.
import * as Tabs from '@radix-ui/react-tabs';
import { useState, type FormEvent, type ReactNode } from 'react';
import { labDay } from '../../app/labTime';
import { toApiError } from '../../bridge/apiError';
import { useTests } from '../catalog/catalogQueries';
import { useReferrers } from '../orders/patients';
import type { AnalyticsQuery } from '../../generated/api';
import { addDays, shortDay, useDashboard, WALK_IN } from './analytics';
import type { LoadedDashboard } from './dashboardParts';
import { ExceptionsTab, OperationsTab, PatientsTab, QualityTab } from './CareTabs';
import { KpiCards } from './KpiCards';
import { DoctorsTab, SalesTab, TestsTab } from './SalesTabs';
import './analytics.css';

const SELF = WALK_IN;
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

const TABS = [
  ['sales', 'Sales'],
  ['tests', 'Tests and packages'],
  ['doctors', 'Doctors'],
  ['patients', 'Patients'],
  ['quality', 'Quality'],
  ['operations', 'Operations'],
  ['exceptions', 'Exceptions'],
] as const;

function DashboardView({ d, from, to }: { d: LoadedDashboard; from: string | null; to: string }) {
  const [tab, setTab] = useState<string>('sales');
  const first = from ?? addDays(to, -(d.days - 1));
  const bodies: Record<(typeof TABS)[number][0], ReactNode> = {
    sales: <SalesTab d={d} first={first} to={to} />,
    tests: <TestsTab d={d} />,
    doctors: <DoctorsTab d={d} />,
    patients: <PatientsTab d={d} />,
    quality: <QualityTab d={d} />,
    operations: <OperationsTab d={d} />,
    exceptions: <ExceptionsTab d={d} />,
  };
  return (
    <>
      <p className="hint span-note">
        {d.days === 1 ? `${shortDay(first)}` : `${d.days} days, ${shortDay(first)} to ${shortDay(to)}`}, against the{' '}
        {d.days === 1 ? 'day' : `${d.days} days`} before.
      </p>
      <KpiCards k={d.kpis} p={d.previous} />
      <Tabs.Root value={tab} onValueChange={setTab}>
        <Tabs.List className="section-bar" aria-label="Dashboard sections">
          {TABS.map(([value, label]) => (
            <Tabs.Trigger key={value} value={value} className="section-tab">
              {label}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
        {TABS.map(([value]) => (
          <Tabs.Content key={value} value={value}>
            {bodies[value]}
          </Tabs.Content>
        ))}
      </Tabs.Root>
    </>
  );
}
