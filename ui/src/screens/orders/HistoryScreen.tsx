// History: the orders booked over a span of lab days, newest first, with a
// status filter and a search. The search runs on Enter, not per keystroke,
// since a search over a long span reads many orders.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useId, useState, type FormEvent } from 'react';
import { formatLabDateTime, labDay } from '../../app/labTime';
import { useCaller } from '../../app/SessionContext';
import { ColumnHeads } from '../../components/ColumnHeads';
import { CsvExportButton } from '../../components/CsvExportButton';
import { QueryError } from '../../components/Field';
import type { OrderStatus } from '../../orders/board';
import { ageText } from '../../format/age';
import { formatMoney } from '../../format/money';
import { STATUS_TEXT } from './OrderPage';
import { clampDays, HISTORY_LIMIT } from './history';
import './orders.css';

export function HistoryScreen() {
  const call = useCaller();
  const navigate = useNavigate();
  const [pickedDay, setDay] = useState<string | null>(null);
  const day = pickedDay ?? labDay();
  const [days, setDays] = useState('7');
  const [status, setStatus] = useState<OrderStatus | ''>('');
  const [text, setText] = useState('');
  const [q, setQ] = useState('');
  const ids = useId();
  const filter = { day, days: clampDays(days), q, status: status || null };
  const orders = useQuery({
    queryKey: ['orders', 'history', filter],
    queryFn: () => call('list_orders', { ...filter }),
    placeholderData: keepPreviousData,
  });
  const search = (e: FormEvent) => {
    e.preventDefault();
    setQ(text.trim());
  };
  const rows = orders.data ?? [];

  return (
    <section className="history" aria-label="History">
      <h1>History</h1>
      <form className="board-filters" onSubmit={search} role="search">
        <label className="grow" htmlFor={`${ids}-q`}>
          Search
          <input
            id={`${ids}-q`}
            type="search"
            value={text}
            placeholder="Name, phone, number, doctor or test — then Enter"
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape' && text !== '') {
                e.preventDefault();
                setText('');
                setQ('');
              }
            }}
          />
        </label>
        <label htmlFor={`${ids}-day`}>
          Last day
          <input id={`${ids}-day`} type="date" value={day} onChange={(e) => e.target.value && setDay(e.target.value)} />
        </label>
        <label htmlFor={`${ids}-days`}>
          Days
          <input id={`${ids}-days`} className="days" type="number" min={1} max={366} value={days} onChange={(e) => setDays(e.target.value)} />
        </label>
        <label htmlFor={`${ids}-status`}>
          Status
          <select id={`${ids}-status`} value={status} onChange={(e) => setStatus(e.target.value as OrderStatus | '')}>
            <option value="">Every status</option>
            {Object.entries(STATUS_TEXT).map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <button type="submit" className="secondary">
          Search
        </button>
        <CsvExportButton
          defaultName={`orders-${day}.csv`}
          title="Export these days' orders"
          save={async (dest) => {
            await call('export_orders_csv', { day, days: clampDays(days), q, dest });
            // The file holds every status; the list on screen counts them only
            // when no status is chosen.
            return status ? undefined : rows.length;
          }}
        />
      </form>
      <QueryError error={orders.error} />
      {orders.isPending ? <p className="hint">Loading orders…</p> : null}
      {orders.data ? (
        <p className="hint" role="status">
          {rows.length === 0
            ? 'No orders'
            : rows.length >= HISTORY_LIMIT
              ? `The newest ${HISTORY_LIMIT} orders; narrow the days or search to see earlier ones`
              : `${rows.length} ${rows.length === 1 ? 'order' : 'orders'}`}
        </p>
      ) : null}
      {rows.length > 0 ? (
        <table className="data-table history-table">
          <ColumnHeads labels={['Order', 'Patient', 'Tests', 'Status', { label: 'Total', className: 'money' }, { label: 'Due', className: 'money' }]} />
          <tbody>
            {rows.map((r) => (
              <tr key={r.id} className={r.status === 'cancelled' ? 'inactive' : undefined}>
                <td>
                  <button type="button" className="link" onClick={() => navigate({ to: `/orders/${r.id}` })}>
                    {r.order_no}
                  </button>
                  <div className="hint">{formatLabDateTime(r.ordered_at)}</div>
                </td>
                <td>
                  {r.patient_name}
                  <div className="hint">
                    {r.patient_no} · {ageText(r.age_days)} {r.sex}
                    {r.referrer_name ? ` · ${r.referrer_name}` : ''}
                  </div>
                </td>
                <td>
                  {r.tests.join(', ')}
                  {r.outsourced > 0 ? <div className="hint">{r.outsourced} outsourced</div> : null}
                </td>
                <td>{STATUS_TEXT[r.status] ?? r.status}</td>
                <td className="money">{r.grand_total !== null ? formatMoney(r.grand_total) : ''}</td>
                <td className={`money${r.due !== null && r.due > 0 ? ' due' : ''}`}>{r.due ? formatMoney(r.due) : ''}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
    </section>
  );
}
