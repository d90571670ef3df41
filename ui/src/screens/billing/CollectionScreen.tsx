// The collection: what came in and went out over a span of lab days ending on
// a chosen day (today until one is picked), with the bills still owed and the
// takings per staff member. Re-read every minute while it is on screen.
import { useNavigate } from '@tanstack/react-router';
import { useState } from 'react';
import { useFollowedDay } from '../../app/followedDay';
import { formatLabDateTime } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { CsvExportButton } from '../../components/CsvExportButton';
import { QueryError } from '../../components/Field';
import { formatMoney } from '../../format/money';
import { CollectionCharts } from './CollectionCharts';
import { useCollection } from './collection';
import './billing.css';

const MODE_TEXT: Record<string, string> = { cash: 'Cash', upi: 'UPI', card: 'Card', other: 'Other' };

export function CollectionScreen() {
  const navigate = useNavigate();
  const call = useCaller();
  // A bill's number opens its order.
  const billLink = (orderId: string, billNo: string) => (
    <button type="button" className="link bill-no" onClick={() => navigate({ to: `/orders/${orderId}` })}>
      {billNo}
    </button>
  );
  const { day, pickedDay, setDay } = useFollowedDay();
  const [days, setDays] = useState('1');
  const dayCount = Math.min(366, Math.max(1, Number.parseInt(days, 10) || 1));
  const report = useCollection(day, dayCount);
  const c = report.data;

  return (
    <section className="collection" aria-label="Collection">
      <h1>Collection</h1>
      <div className="collection-filters">
        <label>
          Day
          <input type="date" value={day} onChange={(e) => setDay(e.target.value || null)} />
        </label>
        <label>
          Days
          <input className="days" type="number" min={1} max={366} value={days} onChange={(e) => setDays(e.target.value)} />
        </label>
        {pickedDay ? (
          <button type="button" className="secondary" onClick={() => setDay(null)}>
            Today
          </button>
        ) : null}
        <CsvExportButton
          defaultName={`collection-${day}.csv`}
          title="Export payments and refunds"
          save={async (dest) => {
            await call('export_collection_csv', { day, days: dayCount, dest });
            // The file holds the transactions the screen lists: at most the newest 2,000.
            return c?.transactions.length;
          }}
        />
      </div>
      <QueryError error={report.error} />
      {!c ? <p className="hint">Loading the collection…</p> : null}
      {c ? (
        <div className={report.isPlaceholderData ? 'stale' : undefined}>
          <dl className="collection-figures">
            <div>
              <dt>Collected (net)</dt>
              <dd>{formatMoney(c.summary.net)}</dd>
            </div>
            <div>
              <dt>Refunds</dt>
              <dd>{formatMoney(c.refunds)}</dd>
            </div>
            <div>
              <dt>Billed</dt>
              <dd>{formatMoney(c.summary.billed)}</dd>
            </div>
            <div>
              <dt>Discounts</dt>
              <dd>{formatMoney(c.summary.discount)}</dd>
            </div>
            <div>
              <dt>Bills</dt>
              <dd>{c.summary.invoices}</dd>
            </div>
            <div>
              <dt>Outstanding</dt>
              <dd>{formatMoney(c.outstanding)}</dd>
            </div>
          </dl>
          <CollectionCharts c={c} day={day} days={dayCount} />

          <section className="panel" aria-label="Payments and refunds">
            <h2>Payments and refunds</h2>
            {c.transactions.length === 0 ? <p className="hint">Nothing taken or given back</p> : null}
            <table className="data-table takings-table">
              <thead>
                <tr>
                  <th>Time</th>
                  <th>Type</th>
                  <th>Bill no</th>
                  <th>Patient</th>
                  <th>Mode</th>
                  <th className="money">Amount</th>
                  <th>Reference / reason</th>
                  <th>Received by</th>
                </tr>
              </thead>
              <tbody>
                {c.transactions.map((t, i) => (
                  <tr key={`${t.at}-${i}`}>
                    <td>{formatLabDateTime(t.at)}</td>
                    <td>{t.kind === 'refund' ? 'Refund' : 'Payment'}</td>
                    <td>{billLink(t.order_id, t.bill_no)}</td>
                    <td>{t.patient_name}</td>
                    <td>{MODE_TEXT[t.mode] ?? t.mode}</td>
                    <td className="money">{formatMoney(t.kind === 'refund' ? -t.amount : t.amount)}</td>
                    <td>{t.kind === 'refund' ? t.reason : t.reference}</td>
                    <td>{t.by_name ?? 'System'}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </section>

          <section className="panel" aria-label="Bills with money due">
            <h2>Bills with money due</h2>
            {c.dues.length === 0 ? <p className="hint">Nothing due</p> : null}
            <table className="data-table dues-table">
              <thead>
                <tr>
                  <th>Bill no</th>
                  <th>Date</th>
                  <th>Patient</th>
                  <th>Phone</th>
                  <th className="money">Total</th>
                  <th className="money">Due</th>
                </tr>
              </thead>
              <tbody>
                {c.dues.map((d) => (
                  <tr key={d.order_id}>
                    <td>{billLink(d.order_id, d.bill_no)}</td>
                    <td>{formatLabDateTime(d.issued_at)}</td>
                    <td>{d.patient_name}</td>
                    <td>{d.phone}</td>
                    <td className="money">{formatMoney(d.total)}</td>
                    <td className="money">{formatMoney(d.due)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </section>

          <section className="panel" aria-label="By staff">
            <h2>By staff</h2>
            <table className="data-table">
              <thead>
                <tr>
                  <th>Name</th>
                  <th className="money">Collected</th>
                  <th className="money">Entries</th>
                </tr>
              </thead>
              <tbody>
                {c.by_staff.map((s) => (
                  <tr key={s.name}>
                    <td>{s.name}</td>
                    <td className="money">{formatMoney(s.collected)}</td>
                    <td className="money">{s.count}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </section>
        </div>
      ) : null}
    </section>
  );
}
