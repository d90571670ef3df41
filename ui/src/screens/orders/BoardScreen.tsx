// The lab board: the orders waiting, under test, completed and handed over,
// re-read every 15 seconds and after each change made here. The scan box
// comes first so that a scanned order or tube number opens its order.
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useId, useState, type ReactNode } from 'react';
import { useFollowedDay } from '../../app/followedDay';
import { formatLabDateTime } from '../../app/labTime';
import { hasPermission } from '../../app/session';
import { useCaller, useSession } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { CsvExportButton } from '../../components/CsvExportButton';
import { ConfirmDialog } from '../../components/Dialog';
import { QueryError } from '../../components/Field';
import { BOARD_KEY, isDueRefusal, useBoard, type OrderRow } from '../../orders/board';
import { ageText } from '../../format/age';
import { formatMoney } from '../../format/money';
import { ScanBox } from './ScanBox';
import './orders.css';

export function BoardScreen() {
  const call = useCaller();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const { state } = useSession();
  const mayHandOver = hasPermission(state.session, 'reports_print');
  const mayBook = hasPermission(state.session, 'orders_write');
  const { day, setDay } = useFollowedDay();
  const [days, setDays] = useState('1');
  const [q, setQ] = useState('');
  const [includeEarlier, setIncludeEarlier] = useState(false);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [handover, setHandover] = useState<{ asking: boolean; reason: string; problem: string | null; busy: boolean }>({
    asking: false,
    reason: '',
    problem: null,
    busy: false,
  });
  const [actionError, setActionError] = useState<string | null>(null);
  const [dueMessage, setDueMessage] = useState('');
  const reasonId = useId();

  const dayCount = Math.min(366, Math.max(1, Number.parseInt(days, 10) || 1));
  const board = useBoard({ day, days: dayCount, q: q.trim(), include_earlier: includeEarlier });
  const overdue = new Set(board.data?.overdue_ids ?? []);
  const refresh = () => queryClient.invalidateQueries({ queryKey: BOARD_KEY });
  const open = (id: string) => navigate({ to: `/orders/${id}` });

  // Marks the ticked reports handed over. When money is still owed the back
  // end answers with the due sentence; the dialog then asks for a reason and
  // the same call is made again with it.
  const markCollected = async (dueReason: string | null) => {
    setActionError(null);
    setHandover((h) => ({ ...h, busy: true, problem: null }));
    try {
      await call('mark_delivered', { ids: [...chosen], due_reason: dueReason });
      setChosen(new Set());
      setHandover({ asking: false, reason: '', problem: null, busy: false });
      await refresh();
    } catch (err) {
      const { message } = toApiError(err);
      if (dueReason === null && isDueRefusal(message)) {
        setDueMessage(message);
        setHandover({ asking: true, reason: '', problem: null, busy: false });
      } else if (dueReason === null) {
        setHandover((h) => ({ ...h, busy: false }));
        setActionError(message);
      } else {
        setHandover((h) => ({ ...h, busy: false, problem: message }));
      }
      await refresh();
    }
  };

  const toggle = (id: string) =>
    setChosen((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <section className="board" aria-label="Lab board">
      <div className="screen-heading">
        <h1>Lab board</h1>
        {mayBook ? (
          <button type="button" onClick={() => navigate({ to: '/orders/new' })}>
            New order
          </button>
        ) : null}
      </div>
      <ScanBox onOpen={open} />
      <div className="board-filters">
        <label>
          Day
          <input type="date" value={day} onChange={(e) => e.target.value && setDay(e.target.value)} />
        </label>
        <label>
          Days
          <input className="days" type="number" min={1} max={366} value={days} onChange={(e) => setDays(e.target.value)} />
        </label>
        <label className="check">
          <input type="checkbox" checked={includeEarlier} onChange={(e) => setIncludeEarlier(e.target.checked)} />
          Include earlier
        </label>
        <label className="grow">
          Search
          <input type="search" value={q} placeholder="Name, phone, number, doctor or test" onChange={(e) => setQ(e.target.value)} />
        </label>
        <CsvExportButton
          defaultName={`orders-${day}.csv`}
          title="Export orders"
          save={async (dest) => {
            const range = { day, days: dayCount, q: q.trim() };
            await call('export_orders_csv', { ...range, dest });
            // The file holds what the order list holds: at most the newest 2,000.
            return (await call('list_orders', range)).length;
          }}
        />
      </div>
      <QueryError error={board.error} />
      {board.isPending ? <p className="hint">Loading the board…</p> : null}
      {board.data ? (
        <div className="board-lists">
          <BoardList title="Queue" rows={board.data.queue} overdue={overdue} onOpen={open} />
          <BoardList title="Testing" rows={board.data.testing} overdue={overdue} onOpen={open} />
          <BoardList
            title="Completed"
            rows={board.data.completed}
            overdue={overdue}
            onOpen={open}
            chosen={mayHandOver ? chosen : undefined}
            onToggle={toggle}
            actions={
              mayHandOver ? (
                <div className="list-actions">
                  <button type="button" disabled={chosen.size === 0 || handover.busy} onClick={() => markCollected(null)}>
                    {handover.busy && !handover.asking ? 'Marking…' : 'Mark collected'}
                  </button>
                  {chosen.size === 0 ? <span className="hint">Tick the reports being handed over.</span> : null}
                  {actionError ? (
                    <span className="form-error" role="alert">
                      {actionError}
                    </span>
                  ) : null}
                </div>
              ) : null
            }
          />
          <BoardList title="Collected" rows={board.data.collected} overdue={overdue} onOpen={open} />
        </div>
      ) : null}
      <ConfirmDialog
        open={handover.asking}
        title="Hand over unpaid?"
        description={dueMessage}
        confirmLabel={handover.busy ? 'Marking…' : 'Mark collected'}
        busy={handover.busy}
        problem={handover.problem}
        onCancel={() => setHandover({ asking: false, reason: '', problem: null, busy: false })}
        onConfirm={() => markCollected(handover.reason)}
      >
        <div className="field width-full">
          <label htmlFor={reasonId}>Reason</label>
          <input id={reasonId} value={handover.reason} onChange={(e) => setHandover((h) => ({ ...h, reason: e.target.value, problem: null }))} />
        </div>
      </ConfirmDialog>
    </section>
  );
}

interface ListProps {
  title: string;
  rows: OrderRow[];
  overdue: Set<string>;
  onOpen: (id: string) => void;
  chosen?: Set<string>;
  onToggle?: (id: string) => void;
  actions?: ReactNode;
}

function BoardList({ title, rows, overdue, onOpen, chosen, onToggle, actions }: ListProps) {
  return (
    <section className="panel board-list" aria-label={title}>
      <h2>
        {title} <span className="count">{rows.length}</span>
      </h2>
      {actions}
      {rows.length === 0 ? <p className="hint">None</p> : null}
      <ul>
        {rows.map((r) => (
          <li key={r.id} className={overdue.has(r.id) ? 'overdue' : undefined}>
            {chosen && onToggle ? (
              <input
                type="checkbox"
                aria-label={`Choose ${r.order_no}`}
                checked={chosen.has(r.id)}
                onChange={() => onToggle(r.id)}
              />
            ) : null}
            <div className="row-body">
              <div className="row-line">
                <button type="button" className="link" onClick={() => onOpen(r.id)}>
                  {r.order_no}
                </button>
                <span className="patient">
                  {r.patient_name} · {ageText(r.age_days)} {r.sex}
                </span>
                {overdue.has(r.id) ? <span className="mark overdue-mark">Overdue</span> : null}
                {r.has_critical ? <span className="mark critical-mark">Critical</span> : null}
                {r.due !== null && r.due > 0 ? <span className="mark due-mark">Due {formatMoney(r.due)}</span> : null}
                {r.status === 'awaiting_verification' ? <span className="mark quiet">To verify</span> : null}
              </div>
              <div className="row-line hint">
                {r.tests.join(', ') || 'No tests'}
                {r.outsourced > 0 ? ` · ${r.outsourced} outsourced` : ''}
              </div>
              <div className="row-line hint">
                {r.delivered_at !== null ? `Collected ${formatLabDateTime(r.delivered_at)}` : formatLabDateTime(r.ordered_at)}
                {r.referrer_name ? ` · ${r.referrer_name}` : ''}
                {r.handover_note ? ` · ${r.handover_note}` : ''}
              </div>
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
