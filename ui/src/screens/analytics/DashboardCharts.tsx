// The dashboard's charts (recharts): the daily series, payment modes, top
// tests, packages and referrers, the chosen doctor's days, ages and sex,
// cancellation reasons and the staff's work. Labels from the database reach
// the charts as plain text, never as markup. Money is drawn in rupees with
// Indian digit grouping.
import {
  Bar, BarChart, CartesianGrid, Cell, ComposedChart, Legend, Line, LineChart, Pie, PieChart, ResponsiveContainer, Tooltip,
  XAxis, YAxis,
} from 'recharts';
import { formatMoney, formatWholeRupees } from '../../format/money';
import type { DailyRow, DoctorDayRow, DoctorRow, TestRow } from '../../generated/api';
import { shortDay, type NamedCount, type StaffWork } from './analytics';

const COLOURS = ['#0f5c63', '#d08c2c', '#6b8f3a', '#8a4f7d', '#3a6fb0', '#b0463a'];
const rupeeTick = (paise: number) => formatWholeRupees(paise);
const rupeeValue = (v: unknown) => formatMoney(Math.round(Number(v)));

function ChartBox({ title, children, height = 220 }: { title: string; children: React.ReactElement; height?: number }) {
  return (
    <section className="panel chart-panel" aria-label={title}>
      <h2>{title}</h2>
      <div className="chart-box" style={{ height }}>
        <ResponsiveContainer width="100%" height="100%">
          {children}
        </ResponsiveContainer>
      </div>
    </section>
  );
}

const COUNTS = new Set(['Orders', 'Tests']);

// Which day labels an axis shows. A short span's are chosen by measuring
// each label, the chart's own way; a long span's are a dozen or so evenly
// apart, since measuring every one of a year's 365 labels forces a layout
// each, which beside the long doctors' table holds the page for most of a
// second.
const MEASURED_DAYS = 62;
const dayInterval = (days: number) => (days > MEASURED_DAYS ? Math.ceil(days / 12) - 1 : 'preserveEnd');

export function DailyChart({ rows }: { rows: DailyRow[] }) {
  const data = rows.map((r) => ({ ...r, label: shortDay(r.day) }));
  return (
    <ChartBox title="Orders, tests, billed and collected by day">
      <LineChart data={data} margin={{ top: 8, right: 12, bottom: 0, left: 8 }}>
        <CartesianGrid stroke="#e3e9e9" />
        <XAxis dataKey="label" minTickGap={24} interval={dayInterval(data.length)} />
        <YAxis yAxisId="money" tickFormatter={rupeeTick} width={84} />
        <YAxis yAxisId="counts" orientation="right" allowDecimals={false} width={40} />
        <Tooltip formatter={(v, name) => (COUNTS.has(String(name)) ? String(v) : rupeeValue(v))} />
        <Legend />
        <Line yAxisId="counts" dataKey="orders" name="Orders" stroke={COLOURS[1]} dot={false} isAnimationActive={false} />
        <Line yAxisId="counts" dataKey="tests" name="Tests" stroke={COLOURS[3]} dot={false} isAnimationActive={false} />
        <Line yAxisId="money" dataKey="billed" name="Billed" stroke={COLOURS[0]} dot={false} isAnimationActive={false} />
        <Line yAxisId="money" dataKey="collected" name="Collected" stroke={COLOURS[2]} dot={false} isAnimationActive={false} />
      </LineChart>
    </ChartBox>
  );
}

const MODE_TEXT: Record<string, string> = { cash: 'Cash', upi: 'UPI', card: 'Card', other: 'Other' };
export const modeText = (mode: string) => MODE_TEXT[mode] ?? mode;

export function PayModesChart({ rows }: { rows: NamedCount[] }) {
  const data = rows.map((r) => ({ ...r, label: modeText(r.name) }));
  return (
    <ChartBox title="Payment modes">
      <BarChart data={data} margin={{ top: 8, right: 12, bottom: 0, left: 8 }}>
        <CartesianGrid stroke="#e3e9e9" />
        <XAxis dataKey="label" />
        <YAxis tickFormatter={rupeeTick} width={84} />
        <Tooltip formatter={(v) => rupeeValue(v)} />
        <Bar dataKey="amount" name="Net received" fill={COLOURS[0]} isAnimationActive={false} />
      </BarChart>
    </ChartBox>
  );
}

function TopBars({ title, data, bars, money }: {
  title: string;
  data: { label: string }[];
  bars: { key: string; name: string }[];
  money: boolean;
}) {
  return (
    <ChartBox title={title} height={Math.max(120, 28 * bars.length * data.length + 48)}>
      <BarChart data={data} layout="vertical" margin={{ top: 4, right: 12, bottom: 0, left: 8 }}>
        <XAxis type="number" tickFormatter={money ? rupeeTick : undefined} allowDecimals={false} />
        <YAxis type="category" dataKey="label" width={140} />
        <Tooltip formatter={(v) => (money ? rupeeValue(v) : String(v))} />
        {bars.length > 1 ? <Legend /> : null}
        {bars.map((b, i) => (
          <Bar key={b.key} dataKey={b.key} name={b.name} fill={COLOURS[i * 3]} isAnimationActive={false} />
        ))}
      </BarChart>
    </ChartBox>
  );
}

export function TopTestsChart({ rows }: { rows: TestRow[] }) {
  const data = rows.slice(0, 10).map((t) => ({ label: t.name, count: t.count }));
  return <TopBars title="Top tests" data={data} bars={[{ key: 'count', name: 'Tests' }]} money={false} />;
}

export function PackagesChart({ rows }: { rows: NamedCount[] }) {
  const data = rows.slice(0, 10).map((p) => ({ label: p.name, count: p.count }));
  return <TopBars title="Packages sold" data={data} bars={[{ key: 'count', name: 'Sold' }]} money={false} />;
}

export function TopReferrersChart({ rows }: { rows: DoctorRow[] }) {
  const data = rows.slice(0, 10).map((d) => ({ label: d.name, billed: d.billed }));
  return <TopBars title="Top referrers" data={data} bars={[{ key: 'billed', name: 'Billed' }]} money />;
}

export function CancelReasonsChart({ rows }: { rows: NamedCount[] }) {
  const data = rows.map((r) => ({ label: r.name, count: r.count }));
  return <TopBars title="Why orders were cancelled" data={data} bars={[{ key: 'count', name: 'Orders' }]} money={false} />;
}

export function StaffChart({ rows }: { rows: StaffWork[] }) {
  const data = rows.map((r) => ({ label: r.name, entered: r.tests_entered, verified: r.verified }));
  return (
    <TopBars
      title="Work by staff"
      data={data}
      bars={[
        { key: 'entered', name: 'Tests entered' },
        { key: 'verified', name: 'Orders verified' },
      ]}
      money={false}
    />
  );
}

export function DoctorDaysChart({ name, rows }: { name: string; rows: DoctorDayRow[] }) {
  const data = rows.map((r) => ({ ...r, label: shortDay(r.day) }));
  return (
    <ChartBox title={`${name}: orders and billed by day`}>
      <ComposedChart data={data} margin={{ top: 8, right: 12, bottom: 0, left: 8 }}>
        <CartesianGrid stroke="#e3e9e9" />
        <XAxis dataKey="label" minTickGap={16} interval={dayInterval(data.length)} />
        <YAxis yAxisId="money" tickFormatter={rupeeTick} width={84} />
        <YAxis yAxisId="orders" orientation="right" allowDecimals={false} width={36} />
        <Tooltip formatter={(v, n) => (n === 'Orders' ? String(v) : rupeeValue(v))} />
        <Legend />
        <Bar yAxisId="orders" dataKey="orders" name="Orders" fill={COLOURS[3]} isAnimationActive={false} />
        <Line yAxisId="money" dataKey="billed" name="Billed" stroke={COLOURS[0]} isAnimationActive={false} />
      </ComposedChart>
    </ChartBox>
  );
}

export function AgesChart({ rows }: { rows: NamedCount[] }) {
  return (
    <ChartBox title="Ages">
      <BarChart data={rows} margin={{ top: 8, right: 12, bottom: 0, left: 8 }}>
        <XAxis dataKey="name" />
        <YAxis allowDecimals={false} width={36} />
        <Tooltip />
        <Bar dataKey="count" name="Patients" fill={COLOURS[4]} isAnimationActive={false} />
      </BarChart>
    </ChartBox>
  );
}

export function SexChart({ male, female, other }: { male: number; female: number; other: number }) {
  const data = [
    { name: `Male (${male})`, value: male },
    { name: `Female (${female})`, value: female },
    { name: `Other (${other})`, value: other },
  ];
  // A group of none keeps its legend entry (with its 0) and draws no slice.
  return (
    <ChartBox title="Sex">
      <PieChart>
        <Pie data={data} dataKey="value" nameKey="name" innerRadius="45%" outerRadius="80%" isAnimationActive={false}>
          {data.map((d, i) => (
            <Cell key={d.name} fill={COLOURS[i]} />
          ))}
        </Pie>
        <Tooltip />
        <Legend />
      </PieChart>
    </ChartBox>
  );
}
