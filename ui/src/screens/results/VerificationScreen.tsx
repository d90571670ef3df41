// Verification: the orders waiting for a verifier, taken from the board's
// lists; one order's results to review, Release or Send back with a note.
// With verification off, the orders still waiting can be released together.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useState } from 'react';
import { formatLabDateTime, labDay } from '../../app/labTime';
import { hasPermission } from '../../app/session';
import { useCaller, useSession } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { withGiven, type ArgsBeyond } from '../../bridge/invoke';
import { ConfirmDialog } from '../../components/Dialog';
import { FormError, QueryError } from '../../components/Field';
import { ReasonDialog } from '../../components/ReasonDialog';
import { settingsQuery } from '../../settings/settingsQuery';
import { BOARD_KEY, useBoard } from '../../orders/board';
import { useKeepDetail, useOrderDetail } from '../../orders/orderDetail';
import { FLAG_LETTER, type SheetDetail } from './results';
import { PENDING_KEY, usePendingCount } from './verificationQueries';
import './results.css';

export function VerificationScreen() {
  const call = useCaller();
  const queryClient = useQueryClient();
  const board = useBoard({ day: labDay(), days: 1, q: '', include_earlier: true });
  const pending = usePendingCount();
  const settings = useQuery(settingsQuery(call));
  const [chosen, setChosen] = useState<string | null>(null);
  const [confirmAll, setConfirmAll] = useState(false);
  const [allBusy, setAllBusy] = useState(false);
  const [allProblem, setAllProblem] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const waiting = (board.data?.testing ?? []).filter((o) => o.status === 'awaiting_verification');
  const verificationOff = settings.data ? !settings.data.require_verification : false;

  const releaseAll = async () => {
    setAllBusy(true);
    setAllProblem(null);
    try {
      const n = await call('release_pending');
      setConfirmAll(false);
      setNote(n === 1 ? '1 report released.' : `${n} reports released.`);
      setChosen(null);
    } catch (err) {
      setAllProblem(toApiError(err).message);
    } finally {
      setAllBusy(false);
      void queryClient.invalidateQueries({ queryKey: BOARD_KEY });
      void queryClient.invalidateQueries({ queryKey: PENDING_KEY });
    }
  };

  return (
    <section aria-label="Verification">
      <div className="screen-heading">
        <h1>
          Verification{' '}
          {pending.data !== undefined ? (
            <span className="mark" aria-label={`${pending.data} waiting`}>
              {pending.data} waiting
            </span>
          ) : null}
        </h1>
        {verificationOff && (pending.data ?? 0) > 0 ? (
          <button type="button" className="secondary" disabled={allBusy} onClick={() => setConfirmAll(true)}>
            {allBusy ? 'Releasing…' : 'Release all'}
          </button>
        ) : null}
      </div>
      {note ? (
        <p className="hint" role="status">
          {note}
        </p>
      ) : null}
      <QueryError error={board.error} />
      <div className="verification">
        <section className="panel verification-list" aria-label="Waiting orders">
          <h2>Waiting</h2>
          {board.data && waiting.length === 0 ? <p className="hint">No order is waiting for verification.</p> : null}
          <ul>
            {waiting.map((o) => (
              <li key={o.id} className={o.id === chosen ? 'chosen' : undefined}>
                <button type="button" className="link" onClick={() => setChosen(o.id)}>
                  {o.order_no}
                </button>{' '}
                {o.patient_name}
                {o.has_critical ? <span className="mark critical-mark">Critical</span> : null}
                <br />
                <span className="hint">{o.tests.join(', ')}</span>
              </li>
            ))}
          </ul>
        </section>
        {chosen ? (
          <Review key={chosen} id={chosen} onDone={(text) => (setNote(text), setChosen(null))} />
        ) : (
          <p className="hint">Choose an order to review its results.</p>
        )}
      </div>
      <ConfirmDialog
        open={confirmAll}
        title="Release every waiting report?"
        description="Verification is off: the orders still waiting are completed and their reports issued without a check."
        confirmLabel={allBusy ? 'Releasing…' : 'Release all'}
        cancelLabel="Keep waiting"
        busy={allBusy}
        problem={allProblem}
        onCancel={() => setConfirmAll(false)}
        onConfirm={releaseAll}
      />
    </section>
  );
}

function Review({ id, onDone }: { id: string; onDone: (note: string) => void }) {
  const call = useCaller();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const { state } = useSession();
  const detail = useOrderDetail(id);
  const keep = useKeepDetail(id);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [reason, setReason] = useState('');
  const [askProblem, setAskProblem] = useState<string | null>(null);
  if (detail.error) {
    return (
      <p className="form-error" role="alert">
        {toApiError(detail.error).message}
      </p>
    );
  }
  if (!detail.data) return <p className="hint">Loading the order…</p>;
  const d = detail.data as unknown as SheetDetail;
  const waiting = d.order.status === 'awaiting_verification';

  const act = async <K extends 'release_results' | 'send_back'>(
    command: K,
    args: ArgsBeyond<K, 'id' | 'version'>,
    done: string,
  ) => {
    setBusy(true);
    setProblem(null);
    try {
      const answer = await call(command, withGiven(command, { id, version: d.order.version }, args));
      keep(answer);
      onDone(done);
    } catch (err) {
      const e = toApiError(err);
      if (e.code === 'conflict') {
        try {
          keep(await call('order_detail', { id }));
        } catch {
          // the refusal below says enough
        }
      }
      throw e;
    } finally {
      setBusy(false);
      void queryClient.invalidateQueries({ queryKey: BOARD_KEY });
      void queryClient.invalidateQueries({ queryKey: PENDING_KEY });
    }
  };

  return (
    <section className="panel verification-review" aria-label={`Review of order ${d.order.order_no}`}>
      <h2>
        Order {d.order.order_no} · {d.patient.name}
      </h2>
      {d.order.testing_started_at ? <p className="hint">Testing since {formatLabDateTime(d.order.testing_started_at)}</p> : null}
      {d.order.technician_note ? <p>Technician note: {d.order.technician_note}</p> : null}
      {d.tests.map((t) => (
        <div key={t.id}>
          <h3>
            {t.test_name}
            {t.skipped ? <span className="mark">Skipped{t.skip_reason ? `: ${t.skip_reason}` : ''}</span> : null}
          </h3>
          {!t.skipped ? (
            <table className="data-table result-rows">
              <tbody>
                {t.results.map((r) => (
                  <tr key={r.id}>
                    <th scope="row">{r.name}</th>
                    <td>{r.value}</td>
                    <td>{r.unit}</td>
                    <td className="range">{r.range_text}</td>
                    <td>
                      {FLAG_LETTER[r.flag] ? <span className={`flag flag-${r.flag}`}>{FLAG_LETTER[r.flag]}</span> : null}
                      {r.delta_alert ? <span className="delta-mark">Δ</span> : null}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          ) : null}
          {t.comment ? <p className="hint">{t.comment}</p> : null}
        </div>
      ))}
      <FormError message={problem} />
      <div className="review-actions">
        <button
          type="button"
          disabled={busy || !waiting}
          onClick={() => act('release_results', {}, `Order ${d.order.order_no} released.`).catch((e) => setProblem(e.message))}
        >
          {busy ? 'Working…' : 'Release'}
        </button>
        {hasPermission(state.session, 'results_approve') ? (
          <button
            type="button"
            className="secondary"
            disabled={busy || !waiting}
            onClick={() => {
              setReason('');
              setAskProblem(null);
              setAsking(true);
            }}
          >
            Send back
          </button>
        ) : null}
        <button type="button" className="link" onClick={() => navigate({ to: `/orders/${id}/results` })}>
          Open the result sheet
        </button>
      </div>
      <ReasonDialog
        open={asking}
        title={`Send order ${d.order.order_no} back to the bench?`}
        confirmLabel={busy ? 'Sending…' : 'Send back'}
        cancelLabel="Keep"
        busy={busy}
        problem={askProblem}
        onCancel={() => setAsking(false)}
        onConfirm={() =>
          act('send_back', { reason }, `Order ${d.order.order_no} sent back.`)
            .then(() => setAsking(false))
            .catch((e) => setAskProblem(e.message))
        }
        reasonLabel="What needs fixing"
        reason={reason}
        onReason={setReason}
        clearProblem={() => setAskProblem(null)}
      />
    </section>
  );
}
