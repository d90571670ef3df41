// Sending tests of the order to an external lab, and bringing one back
// in-house with a reason. Both commands answer the order, which the page
// keeps; neither changes the bill or the order's version.
import { useState, type FormEvent } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { hasPermission } from '../../app/session';
import { useCaller, useSession } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { Field, FormError } from '../../components/Field';
import { useKeepDetail, type DetailTest, type OrderDetail } from '../../orders/orderDetail';
import { RevertOutsourceDialog } from './RevertOutsourceDialog';

export function OutsourcePanel({ d }: { d: OrderDetail }) {
  const call = useCaller();
  const { state } = useSession();
  const keep = useKeepDetail(d.order.id);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [lab, setLab] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [reverting, setReverting] = useState<DetailTest | null>(null);
  const open = d.order.status === 'queue' || d.order.status === 'testing';
  const sent = d.tests.filter((t) => t.outsourced_to !== null);
  if (!hasPermission(state.session, 'orders_write') || (!open && sent.length === 0)) return null;

  const toggle = (id: string) => {
    setProblem(null);
    setChosen((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  };
  const send = async (e: FormEvent) => {
    e.preventDefault();
    setSending(true);
    setProblem(null);
    try {
      const ids = d.tests.filter((t) => chosen.has(t.id)).map((t) => t.id);
      keep(await call('outsource_tests', { order_id: d.order.id, order_test_ids: ids, lab }));
      setChosen(new Set());
      setLab('');
    } catch (err) {
      setProblem(toApiError(err).message);
    } finally {
      setSending(false);
    }
  };

  return (
    <section className="panel" aria-label="Outsourcing">
      <h2>Outsourcing</h2>
      {sent.length > 0 ? (
        <table className="data-table">
          <tbody>
            {sent.map((t) => (
              <tr key={t.id}>
                <td>{t.test_name}</td>
                <td>
                  {t.outsourced_to}
                  {t.outsourced_at !== null ? <span className="hint"> · sent {formatLabDateTime(t.outsourced_at)}</span> : null}
                  {t.external_received_at !== null ? <span className="hint"> · received {formatLabDateTime(t.external_received_at)}</span> : null}
                </td>
                <td className="actions">
                  <button type="button" className="secondary" onClick={() => setReverting(t)}>
                    Bring back in-house
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
      {open ? (
        <form className="outsource-form" onSubmit={send} aria-label="Send tests out">
          <fieldset>
            <legend>Tests to send out</legend>
            {d.tests.map((t) => (
              <label key={t.id} className="check">
                <input type="checkbox" checked={chosen.has(t.id)} onChange={() => toggle(t.id)} />
                {t.test_name}
              </label>
            ))}
          </fieldset>
          <Field
            label="External lab"
            value={lab}
            onChange={(v) => {
              setLab(v);
              setProblem(null);
            }}
            width="medium"
          />
          <button type="submit" disabled={sending}>
            {sending ? 'Sending…' : 'Send out'}
          </button>
          <FormError message={problem} />
        </form>
      ) : null}
      <RevertOutsourceDialog
        test={reverting && { id: reverting.id, order_id: d.order.id, name: reverting.test_name, lab: reverting.outsourced_to ?? '' }}
        onClose={() => setReverting(null)}
        onDone={(detail) => {
          keep(detail);
          setReverting(null);
        }}
      />
    </section>
  );
}
