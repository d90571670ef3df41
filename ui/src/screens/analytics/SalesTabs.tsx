// The dashboard's sections on what was sold: the days and hours, payment
// modes, tests and packages, and the referring doctors.
import { useState } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { buildCsv, CsvExportButton } from '../../components/CsvExportButton';
import type { DoctorRow, DoctorTestRow, TestRow } from '../../generated/api';
import type { DashboardFigures, LoadedDashboard } from './dashboardParts';
import { useDoctorLists } from './useDoctorLists';
import { doctorDue, doctorKey, fillDays, minutesText, percentText, type NamedCount } from './analytics';
import { type Column, count, countColumn, FigureTable, Figures, LabelTable, money, moneyColumn, None, Panel } from './bits';
import {
  DailyChart, DoctorDaysChart, modeText, PackagesChart, PayModesChart, TopReferrersChart, TopTestsChart,
} from './DashboardCharts';
import { HeatMap } from './HeatMap';

export function SalesTab({ d, first, to }: { d: DashboardFigures; first: string; to: string }) {
  const days = fillDays(first, to, d.daily);
  return (
    <div className="tab-body">
      <DailyChart rows={days} />
      <DailyCsv rows={days} first={first} to={to} />
      <Panel title="Busiest times">
        <HeatMap cells={d.heatmap} />
      </Panel>
      <div className="chart-pair">
        <PayModesChart rows={d.pay_modes} />
        <Panel title="Payments by mode">
          <LabelTable
            label="Mode"
            countLabel="Entries"
            amountLabel="Net received"
            rows={d.pay_modes.map((m) => ({ label: modeText(m.name), count: m.count, amount: m.amount }))}
          />
          <p className="hint">Payments and refunds of this span's orders, whenever they were taken.</p>
        </Panel>
      </div>
    </div>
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

export function TestsTab({ d }: { d: DashboardFigures }) {
  return (
    <div className="tab-body">
      <div className="chart-pair">
        <TopTestsChart rows={d.tests} />
        <PackagesChart rows={d.packages} />
      </div>
      <Panel title="Tests done">
        <TestsTable rows={d.tests} />
      </Panel>
      <Panel title="Packages">
        <LabelTable label="Package" countLabel="Sold" amountLabel="List price" rows={d.packages.map(named)} />
      </Panel>
    </div>
  );
}

const named = (r: NamedCount) => ({ label: r.name, count: r.count, amount: r.amount });

const TEST_COLUMNS: Column<TestRow>[] = [
  {
    head: 'Test',
    cell: (t) => (
      <>
        {t.name}
        <span className="row-hint">{[t.code, t.category || 'No section', t.sample_type || 'No sample type'].join(' · ')}</span>
      </>
    ),
  },
  countColumn('Done', (t) => t.count),
  moneyColumn('Billed', (t) => t.billed),
  { head: 'TAT', cell: (t) => (t.avg_tat_min === null ? '—' : minutesText(t.avg_tat_min)), width: 'tat-col', numeric: true },
  { head: 'On time', cell: (t) => percentText(t.on_time_pct), width: 'count-col', numeric: true },
  {
    head: 'Results',
    cell: (t) => (
      <>
        {count(t.results)}
        <span className="row-hint">{count(t.abnormal)} abnormal</span>
        <span className="row-hint">{count(t.critical)} critical</span>
      </>
    ),
    width: 'results-col',
    numeric: true,
  },
];

function TestsTable({ rows }: { rows: TestRow[] }) {
  if (rows.length === 0) return <None />;
  return (
    <>
      <FigureTable className="tests-table" rows={rows} columns={TEST_COLUMNS} rowKey={(t) => t.test_id} />
      <p className="hint">
        Billed: the list price of the test's own bill lines (a test inside a package adds nothing). TAT: the average time from booking
        to the order's completion. Results: those with a value, and how many of them were abnormal or critical.
      </p>
    </>
  );
}

export function DoctorsTab({ d }: { d: LoadedDashboard }) {
  const [picked, setPicked] = useState<string | null>(null);
  const chosen = d.doctors.find((r) => doctorKey(r.referrer_id) === picked) ?? d.doctors[0];
  return (
    <div className="tab-body">
      <TopReferrersChart rows={d.doctors} />
      <Panel title="Referring doctors">
        {d.doctors.length === 0 ? (
          <None />
        ) : (
          <FigureTable
            className="doctors-figures"
            rows={d.doctors}
            columns={[
              {
                head: 'Doctor',
                cell: (r) => (
                  <button type="button" className="link" aria-pressed={r === chosen} onClick={() => setPicked(doctorKey(r.referrer_id))}>
                    {r.name}
                  </button>
                ),
              },
              countColumn<DoctorRow>('Orders', (r) => r.orders),
              countColumn<DoctorRow>('Patients', (r) => r.patients),
              countColumn<DoctorRow>('Tests', (r) => r.tests),
              moneyColumn<DoctorRow>('Billed', (r) => r.billed),
              moneyColumn<DoctorRow>('Collected', (r) => r.collected),
              moneyColumn<DoctorRow>('Due', doctorDue),
            ]}
            rowKey={(r) => doctorKey(r.referrer_id)}
            rowClass={(r) => (r === chosen ? 'chosen' : undefined)}
          />
        )}
        <p className="hint">Choose a doctor for every figure, their tests and their days.</p>
      </Panel>
      {chosen ? <OneDoctor d={d} doctor={chosen} onPick={setPicked} /> : null}
    </div>
  );
}

function OneDoctor({ d, doctor, onPick }: { d: LoadedDashboard; doctor: DoctorRow; onPick: (key: string) => void }) {
  const key = doctorKey(doctor.referrer_id);
  // A long span's lists may come a moment after the figures.
  const lists = useDoctorLists(d);
  const waiting =
    lists === 'failed' ? "Each doctor's tests and days could not be read." : "Reading each doctor's tests and days…";
  return (
    <>
      <Panel title="One referrer" className="one-doctor">
        <label className="doctor-pick">
          Referrer
          <select value={key} onChange={(e) => onPick(e.target.value)}>
            {d.doctors.map((r) => (
              <option key={doctorKey(r.referrer_id)} value={doctorKey(r.referrer_id)}>
                {r.name}
              </option>
            ))}
          </select>
        </label>
        <Figures
          label={`Figures of ${doctor.name}`}
          items={[
            ['Orders', count(doctor.orders)],
            ['Patients', count(doctor.patients)],
            ['Tests', count(doctor.tests)],
            ['Gross', money(doctor.gross)],
            ['Discount', money(doctor.discount)],
            ['Billed', money(doctor.billed)],
            ['Collected', money(doctor.collected)],
            ['Due', money(doctorDue(doctor))],
            ['Last order', formatLabDateTime(doctor.last_order_at)],
          ]}
        />
        <h3>Tests</h3>
        {lists && lists !== 'failed' ? <DoctorTests rows={lists.testsOf(key)} /> : <None text={waiting} />}
      </Panel>
      {lists && lists !== 'failed' ? <DoctorDaysChart name={doctor.name} rows={lists.daysOf(key)} /> : null}
    </>
  );
}

const DOCTOR_TEST_COLUMNS: Column<DoctorTestRow>[] = [
  {
    head: 'Test',
    cell: (r) => (
      <>
        {r.name}
        <span className="row-hint">{[r.category || 'No section', r.sample_type || 'No sample type'].join(' · ')}</span>
      </>
    ),
  },
  countColumn('Done', (r) => r.count),
  countColumn('In a package', (r) => r.in_package),
  moneyColumn('Billed', (r) => r.billed),
];

function DoctorTests({ rows }: { rows: DoctorTestRow[] }) {
  if (rows.length === 0) return <None />;
  return <FigureTable rows={rows} columns={DOCTOR_TEST_COLUMNS} rowKey={(r) => r.test_id} />;
}
