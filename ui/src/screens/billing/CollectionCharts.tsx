// The collection's two charts: takings and billing per day (days without
// either shown as 0), and the takings per payment mode. Tooltips show the
// figures as text.
import { Bar, BarChart, CartesianGrid, Legend, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { formatMoney, formatWholeRupees } from '../../format/money';
import type { CollectionDetail } from '../../generated/api';

const MODE_TEXT: Record<string, string> = { cash: 'Cash', upi: 'UPI', card: 'Card', other: 'Other' };
const DAY_MS = 86_400_000;

// Every day of the span, oldest first, "YYYY-MM-DD".
export function spanDays(lastDay: string, days: number): string[] {
  const end = Date.parse(`${lastDay}T00:00:00Z`);
  if (Number.isNaN(end)) return [];
  return Array.from({ length: days }, (_, i) => new Date(end - (days - 1 - i) * DAY_MS).toISOString().slice(0, 10));
}

const rupeesOf = (paise: number) => Number(paise) / 100;
const money = (value: unknown) => formatMoney(Math.round(Number(value) * 100));
const tick = (rupees: number) => formatWholeRupees(rupees * 100);

export function CollectionCharts({ c, day, days }: { c: CollectionDetail; day: string; days: number }) {
  const byDay = new Map(c.daily.map((d) => [d.day, d]));
  const daily = spanDays(day, days).map((d) => ({
    day: d.slice(5),
    Collected: rupeesOf(byDay.get(d)?.collected ?? 0),
    Billed: rupeesOf(byDay.get(d)?.billed ?? 0),
  }));
  const modes = c.summary.by_mode.map((m) => ({
    mode: MODE_TEXT[m.mode] ?? m.mode,
    Net: rupeesOf(m.payments - m.refunds),
  }));
  return (
    <div className="collection-charts">
      <section className="panel" aria-label="Collected by day">
        <h2>By day</h2>
        <ResponsiveContainer width="100%" height={220}>
          <BarChart data={daily}>
            <CartesianGrid strokeDasharray="3 3" />
            <XAxis dataKey="day" />
            <YAxis tickFormatter={tick} width={88} />
            <Tooltip formatter={money} />
            <Legend />
            <Bar dataKey="Collected" fill="#0f766e" isAnimationActive={false} />
            <Bar dataKey="Billed" fill="#94a3b8" isAnimationActive={false} />
          </BarChart>
        </ResponsiveContainer>
      </section>
      <section className="panel" aria-label="Collected by mode">
        <h2>By mode</h2>
        {modes.length === 0 ? <p className="hint">No payments</p> : null}
        <ResponsiveContainer width="100%" height={220}>
          <BarChart data={modes} layout="vertical">
            <CartesianGrid strokeDasharray="3 3" />
            <XAxis type="number" tickFormatter={tick} />
            <YAxis type="category" dataKey="mode" width={60} />
            <Tooltip formatter={money} />
            <Bar dataKey="Net" fill="#0f766e" isAnimationActive={false} />
          </BarChart>
        </ResponsiveContainer>
      </section>
    </div>
  );
}
