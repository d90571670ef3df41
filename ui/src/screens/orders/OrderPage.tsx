// One order: its patient, status moves, tubes, tests, bill and reports. The
// detail is read once; every change answers the new detail (or, for tubes,
// is followed by one fresh read), and a change made meanwhile by someone
// else is answered with Conflict, which offers a reload.
import { useQueryClient } from '@tanstack/react-query';
import { useRouterState } from '@tanstack/react-router';
import { useEffect, useRef, useState } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { hasPermission } from '../../app/session';
import { useCaller, useSession } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { withGiven, type ArgList, type ArgsBeyond, type CallArgs } from '../../bridge/invoke';
import { ReasonDialog } from '../../components/ReasonDialog';
import { ActivityPanel } from './ActivityPanel';
import { BillActions } from '../billing/BillActions';
import { BOARD_KEY } from '../../orders/board';
import { EditPatient } from './EditPatient';
import { InvoicePanel } from './InvoicePanel';
import { ageText } from '../../format/age';
import { useKeepDetail, type OrderDetail } from '../../orders/orderDetail';
import { OutsourcePanel } from './OutsourcePanel';
import { WithOrder } from '../../orders/WithOrder';
import './orders.css';
import { ResultLinks } from '../results/ResultLinks';
import { bookedJustNow, TubeLabels } from '../labels/TubeLabels';

export const STATUS_TEXT: Record<string, string> = {
  queue: 'In queue',
  testing: 'Testing',
  awaiting_verification: 'Awaiting verification',
  completed: 'Completed',
  cancelled: 'Cancelled',
};

// What the order page asks of an order at its version; each answers the order.
type OrderMove = 'start_testing' | 'back_to_queue' | 'cancel_order' | 'mark_undelivered' | 'cancel_test' | 'restore_test';

// A change that needs a reason: its dialog's texts and the call it makes.
interface ReasonAsk {
  title: string;
  confirm: string;
  run: (reason: string) => Promise<void>;
}

export function OrderPage() {
  return (
    <WithOrder title="Order">
      {(d) => <OrderView d={d} />}
    </WithOrder>
  );
}

function OrderView({ d }: { d: OrderDetail }) {
  const call = useCaller();
  const queryClient = useQueryClient();
  const { state } = useSession();
  const may = (p: string) => hasPermission(state.session, p);
  const keep = useKeepDetail(d.order.id);
  const [busy, setBusy] = useState(false);
  const search = useRouterState({ select: (s) => s.location.search }) as { labels?: unknown };
  const [justBooked] = useState(() => bookedJustNow(search));
  const [problem, setProblem] = useState<{ message: string; conflict: boolean } | null>(null);
  const [ask, setAsk] = useState<ReasonAsk | null>(null);
  const [reason, setReason] = useState('');
  const [askProblem, setAskProblem] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const id = d.order.id;
  const version = d.order.version;

  const reload = async () => {
    setProblem(null);
    try {
      keep(await call('order_detail', { id }));
    } catch (err) {
      setProblem({ message: toApiError(err).message, conflict: false });
    }
  };
  const changed = () => queryClient.invalidateQueries({ queryKey: BOARD_KEY });

  // Runs one change; its failure is shown on the page or, when asked from a
  // dialog, thrown to the dialog.
  const change = async (run: () => Promise<void>) => {
    setBusy(true);
    setProblem(null);
    setNote(null);
    try {
      await run();
      void changed();
    } catch (err) {
      const e = toApiError(err);
      setProblem({ message: e.message, conflict: e.code === 'conflict' });
      throw err;
    } finally {
      setBusy(false);
    }
  };
  const move = <K extends OrderMove>(command: K, ...args: ArgList<ArgsBeyond<K, 'id' | 'version'>>) =>
    change(async () => keep(await call(command, withGiven(command, { id, version }, ...args))));
  const tube = <K extends 'collect_sample' | 'uncollect_sample'>(command: K, args: CallArgs<K>) =>
    change(async () => {
      await call(command, args);
      keep(await call('order_detail', { id }));
    });
  const quietly = (p: Promise<void>) => p.catch(() => undefined);

  // Collecting a row of tubes is Enter, Enter, Enter: once the page holds
  // the answer and its buttons are enabled again, the focus goes to the
  // next tube still to collect, else to Start testing, else stays on the
  // tube's row (its button is gone with the change).
  const tubes = useRef<HTMLTableSectionElement>(null);
  const [collected, setCollected] = useState<string | null>(null);
  useEffect(() => {
    if (collected === null || busy || !tubes.current) return;
    setCollected(null);
    const at = d.samples.findIndex((s) => s.id === collected);
    const pending = d.samples.filter((s) => s.status === 'pending');
    // A refused collection leaves the tube pending: its own button again.
    const next = d.samples[at]?.status === 'pending' ? d.samples[at] : (pending.find((s) => d.samples.indexOf(s) > at) ?? pending[0]);
    const target =
      (next && tubes.current.querySelector<HTMLElement>(`[data-tube="${next.id}"] button`)) ||
      tubes.current.closest('.order-page')?.querySelector<HTMLElement>('[data-next-step]') ||
      tubes.current.querySelector<HTMLElement>(`[data-tube="${collected}"] button`);
    target?.focus();
  }, [collected, busy, d]);
  const collect = (sample: { id: string; version: number }) => {
    setCollected(sample.id);
    return quietly(tube('collect_sample', { id: sample.id, version: sample.version, reject_reason: null }));
  };

  const askReason = (a: ReasonAsk) => {
    setReason('');
    setAskProblem(null);
    setAsk(a);
  };
  // A move that asks for a reason first; its button reads as the question's answer.
  const askButton = (a: ReasonAsk) => (
    <button type="button" className="secondary" disabled={busy} onClick={() => askReason(a)}>
      {a.confirm}
    </button>
  );
  const confirmAsk = async () => {
    if (!ask) return;
    try {
      await ask.run(reason);
      setAsk(null);
    } catch (err) {
      setAskProblem(toApiError(err).message);
      setProblem(null);
    }
  };

  const status = d.order.status;
  // The page opens on the next step of the order's work, not on whatever
  // field comes first (that is the outsourcing ticks at the bottom).
  const firstPending = may('samples_collect') && status === 'queue' ? d.samples.find((s) => s.status === 'pending') : undefined;
  // Right after booking the tube labels are the next step; their button
  // takes the start itself.
  const start = justBooked
    ? 'labels'
    : status === 'queue'
      ? firstPending
        ? 'collect'
        : may('results_enter')
          ? 'start-testing'
          : null
      : (status === 'testing' || status === 'awaiting_verification') && may('results_enter')
        ? 'results'
        : status === 'completed' && may('reports_print')
          ? 'report'
          : null;
  const mark = (here: string | null) => (here !== null && here === start ? { 'data-start-focus': '' } : {});
  const chat = async () => {
    setProblem(null);
    try {
      await call('open_whatsapp', { order_id: id });
      setNote('The chat opened with the report-ready message.');
    } catch (err) {
      setProblem({ message: toApiError(err).message, conflict: false });
    }
  };

  return (
    <section className="order-page" aria-label={`Order ${d.order.order_no}`}>
      <div className="screen-heading">
        <h1 tabIndex={-1} {...(start === null ? { 'data-start-focus': '' } : {})}>
          Order {d.order.order_no} <span className="mark">{STATUS_TEXT[status] ?? status}</span>
          {d.overdue ? <span className="mark overdue-mark">Overdue</span> : null}
        </h1>
      </div>
      <p className="order-patient">
        <strong>{d.patient.name}</strong> · {d.patient.patient_no} · {ageText(d.age_days_today)} {d.patient.sex} ·{' '}
        {d.patient.phone || 'no phone'}
        <br />
        <span className="hint">
          Booked {formatLabDateTime(d.order.ordered_at)} · Referred by {d.referrer_name ?? 'Self / walk-in'}
          {d.order.cancel_reason ? ` · Cancelled: ${d.order.cancel_reason}` : ''}
        </span>
      </p>
      <div className="order-actions">
        {status === 'queue' && may('results_enter') ? (
          <button type="button" disabled={busy} data-next-step {...mark('start-testing')} onClick={() => quietly(move('start_testing'))}>
            Start testing
          </button>
        ) : null}
        {status === 'testing' && may('results_enter') ? (
          <button type="button" className="secondary" disabled={busy} onClick={() => quietly(move('back_to_queue'))}>
            Back to queue
          </button>
        ) : null}
        {status === 'queue' && may('orders_write') ? (
          askButton({ title: 'Cancel this order?', confirm: 'Cancel order', run: (r) => move('cancel_order', { reason: r }) })
        ) : null}
        {status === 'completed' && d.order.delivered_at !== null && may('reports_print') ? (
          askButton({ title: 'Take back the handover?', confirm: 'Not collected', run: (r) => move('mark_undelivered', { reason: r }) })
        ) : null}
        <EditPatient d={d} />
        <ResultLinks orderId={id} status={status} start={start === 'results' || start === 'report' ? start : undefined} />
        {may('reports_print') ? (
          <button type="button" className="secondary" onClick={chat}>
            Send on WhatsApp
          </button>
        ) : null}
      </div>
      {problem ? (
        <p className="form-error" role="alert">
          {problem.message}{' '}
          {problem.conflict ? (
            <button type="button" className="link" onClick={reload}>
              Reload
            </button>
          ) : null}
        </p>
      ) : null}
      {note ? (
        <p className="hint" role="status">
          {note}
        </p>
      ) : null}

      <section className="panel" aria-label="Tubes">
        <div className="screen-heading">
          <h2>Tubes</h2>
          <TubeLabels d={d} />
        </div>
        {d.samples.length === 0 ? <p className="hint">No tubes</p> : null}
        <table className="data-table">
          <tbody ref={tubes}>
            {d.samples.map((s) => (
              <tr key={s.id} data-tube={s.id}>
                <td>{s.sample_no}</td>
                <td>{s.sample_type}</td>
                <td>
                  {s.status === 'collected' && s.collected_at !== null
                    ? `Collected ${formatLabDateTime(s.collected_at)}`
                    : s.status === 'rejected'
                      ? `Rejected: ${s.reject_reason ?? ''}`
                      : 'Not collected'}
                </td>
                <td className="actions">
                  {s.status === 'pending' && may('samples_collect') ? (
                    <button
                      type="button"
                      disabled={busy}
                      {...mark(s === firstPending ? 'collect' : null)}
                      onClick={() => void collect(s)}
                    >
                      Collect {s.sample_no}
                    </button>
                  ) : null}
                  {s.status === 'collected' && may('samples_collect') ? (
                    askButton({
                      title: `Put ${s.sample_no} back to not collected?`,
                      confirm: 'Uncollect',
                      run: (r) => tube('uncollect_sample', { id: s.id, version: s.version, reason: r }),
                    })
                  ) : null}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>

      <section className="panel" aria-label="Tests">
        <h2>Tests</h2>
        <table className="data-table">
          <tbody>
            {d.tests.map((t) => (
              <tr key={t.id}>
                <td>{t.test_name}</td>
                <td className="hint">{t.line_description !== t.test_name ? t.line_description : ''}</td>
                <td>{t.outsourced_to ? `Outsourced to ${t.outsourced_to}` : ''}</td>
                <td className="actions">
                  {may('orders_write') && status !== 'cancelled' && status !== 'completed' ? (
                    askButton({
                      title: `Cancel ${t.test_name}?`,
                      confirm: 'Cancel test',
                      run: (r) => move('cancel_test', { order_test_id: t.id, reason: r }),
                    })
                  ) : null}
                </td>
              </tr>
            ))}
            {d.cancelled_tests.map((t) => (
              <tr key={t.id} className="inactive">
                <td>
                  <s>{t.test_name}</s>
                </td>
                <td className="hint">Cancelled{t.cancel_reason ? `: ${t.cancel_reason}` : ''}</td>
                <td />
                <td className="actions">
                  {may('orders_write') && status !== 'cancelled' ? (
                    <button type="button" className="secondary" disabled={busy} onClick={() => quietly(move('restore_test', { order_test_id: t.id }))}>
                      Restore
                    </button>
                  ) : null}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>

      <InvoicePanel d={d}>
        <BillActions d={d} />
      </InvoicePanel>

      <section className="panel" aria-label="Reports">
        <h2>Reports</h2>
        {d.reports.length === 0 ? <p className="hint">No report yet</p> : null}
        <ul>
          {d.reports.map((r) => (
            <li key={r.report_no}>
              Version {r.report_no} · {formatLabDateTime(r.created_at)}
              {r.reason ? ` · ${r.reason}` : ''}
            </li>
          ))}
        </ul>
      </section>

      <OutsourcePanel d={d} />
      <ActivityPanel d={d} />

      <ReasonDialog
        open={ask !== null}
        title={ask?.title ?? ''}
        confirmLabel={busy ? 'Working…' : (ask?.confirm ?? '')}
        cancelLabel="Keep"
        busy={busy}
        problem={askProblem}
        onCancel={() => setAsk(null)}
        onConfirm={confirmAsk}
        reasonLabel="Reason"
        reason={reason}
        onReason={setReason}
        clearProblem={() => setAskProblem(null)}
      />
    </section>
  );
}
