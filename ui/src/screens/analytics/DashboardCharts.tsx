// The dashboard's charts (recharts): the daily series, payment modes, top
// tests and referrers, the chosen doctor's days, ages and sex. Labels from the
// database reach the charts as plain text, never as markup.
import {
  Bar, BarChart, CartesianGrid, Cell, Legend, Line, LineChart, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis,
  YAxis,
} from 'recharts';
import { paiseText } from '../orders/money';
import { shortDay, type DailyRow, type DoctorDayRow, type NamedCount, type TestRow, type DoctorRow } from './analytics';

const COLOURS = ['#0f5c63', '#d08c2c', '#6b8f3a', '#8a4f7d', '#3a6fb0', '#b0463a'];
const rupeeTick = (paise: number) => `₹${Math.round(paise / 100).toLocaleString('en-IN')}`;
const rupeeValue = (v: unknown) => `₹${paiseText(Math.round(Number(v)))}`;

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

export function DailyChart({ rows }: { rows: DailyRow[] }) {
  const data = rows.map((r) => ({ ...r, label: shortDay(r.day) }));
  return (
    <ChartBox title="Orders, billed and collected by day">
      <LineChart data={data} margin={{ top: 8, right: 12, bottom: 0, left: 8 }}>
        <CartesianGrid stroke="#e3e9e9" />
        <XAxis dataKey="label" minTickGap={24} />
        <YAxis yAxisId="money" tickFormatter={rupeeTick} width={80} />
        <YAxis yAxisId="orders" orientation="right" allowDecimals={false} width={36} />
        <Tooltip formatter={(v, name) => (name === 'Orders' ? String(v) : rupeeValue(v))} />
        <Legend />
        <Line yAxisId="orders" dataKey="orders" name="Orders" stroke={COLOURS[1]} dot={false} isAnimationActive={false} />
        <Line yAxisId="money" dataKey="billed" name="Billed" stroke={COLOURS[0]} dot={false} isAnimationActive={false} />
        <Line yAxisId="money" dataKey="collected" name="Collected" stroke={COLOURS[2]} dot={false} isAnimationActive={false} />
      </LineChart>
    </ChartBox>
  );
}

export function PayModesChart({ rows }: { rows: NamedCount[] }) {
  return (
    <ChartBox title="Payment modes">
      <BarChart data={rows} margin={{ top: 8, right: 12, bottom: 0, left: 8 }}>
        <CartesianGrid stroke="#e3e9e9" />
        <XAxis dataKey="name" />
        <YAxis tickFormatter={rupeeTick} width={80} />
        <Tooltip formatter={(v) => rupeeValue(v)} />
        <Bar dataKey="amount" name="Net received" fill={COLOURS[0]} isAnimationActive={false} />
      </BarChart>
    </ChartBox>
  );
}

function TopBars({ title, data, dataKey, name, money }: {
  title: string; data: { label: string }[]; dataKey: string; name: string; money: boolean;
}) {
  return (
    <ChartBox title={title} height={Math.max(120, 28 * data.length + 40)}>
      <BarChart data={data} layout="vertical" margin={{ top: 4, right: 12, bottom: 0, left: 8 }}>
        <XAxis type="number" tickFormatter={money ? rupeeTick : undefined} allowDecimals={false} />
        <YAxis type="category" dataKey="label" width={140} />
        <Tooltip formatter={(v) => (money ? rupeeValue(v) : String(v))} />
        <Bar dataKey={dataKey} name={name} fill={COLOURS[0]} isAnimationActive={false} />
      </BarChart>
    </ChartBox>
  );
}

export function TopTestsChart({ rows }: { rows: TestRow[] }) {
  const data = rows.slice(0, 10).map((t) => ({ label: t.name, count: t.count }));
  return <TopBars title="Top tests" data={data} dataKey="count" name="Tests" money={false} />;
}

export function TopReferrersChart({ rows }: { rows: DoctorRow[] }) {
  const data = rows.slice(0, 10).map((d) => ({ label: d.name, billed: d.billed }));
  return <TopBars title="Top referrers" data={data} dataKey="billed" name="Billed" money />;
}

export function DoctorDaysChart({ name, rows }: { name: string; rows: DoctorDayRow[] }) {
  const data = rows.map((r) => ({ ...r, label: shortDay(r.day) }));
  return (
    <ChartBox title={`${name}: orders by day`}>
      <BarChart data={data} margin={{ top: 8, right: 12, bottom: 0, left: 8 }}>
        <CartesianGrid stroke="#e3e9e9" />
        <XAxis dataKey="label" minTickGap={16} />
        <YAxis allowDecimals={false} width={36} />
        <Tooltip />
        <Bar dataKey="orders" name="Orders" fill={COLOURS[3]} isAnimationActive={false} />
      </BarChart>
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
    { name: 'Male', value: male },
    { name: 'Female', value: female },
    { name: 'Other', value: other },
  ].filter((d) => d.value > 0);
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
