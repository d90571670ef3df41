// Outsourced tests: those still at an external lab, and those whose results
// came back. A test sent out by mistake is brought back in-house from here.
import * as Tabs from '@radix-ui/react-tabs';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useState } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { hasPermission } from '../../app/session';
import { useCaller, useSession } from '../../app/SessionContext';
import { ColumnHeads } from '../../components/ColumnHeads';
import { QueryError } from '../../components/Field';
import { detailKey } from '../../orders/orderDetail';
import { RevertOutsourceDialog, type SentTest } from './RevertOutsourceDialog';
import './orders.css';

const OUTSOURCED_KEY = ['orders', 'outsourced'];

export function OutsourcedScreen() {
  const [tab, setTab] = useState('pending');
  return (
    <section className="outsourced" aria-label="Outsourced tests">
      <h1>Outsourced tests</h1>
      <Tabs.Root value={tab} onValueChange={setTab}>
        <Tabs.List className="section-bar" aria-label="Outsourced tests">
          <Tabs.Trigger value="pending" className="section-tab">
            Pending
          </Tabs.Trigger>
          <Tabs.Trigger value="received" className="section-tab">
            Received
          </Tabs.Trigger>
        </Tabs.List>
        <Tabs.Content value="pending">
          <OutsourcedList received={false} />
        </Tabs.Content>
        <Tabs.Content value="received">
          <OutsourcedList received />
        </Tabs.Content>
      </Tabs.Root>
    </section>
  );
}

function OutsourcedList({ received }: { received: boolean }) {
  const call = useCaller();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const { state } = useSession();
  const mayRevert = hasPermission(state.session, 'orders_write');
  const [reverting, setReverting] = useState<SentTest | null>(null);
  const list = useQuery({
    queryKey: [...OUTSOURCED_KEY, received],
    queryFn: () => call('outsourced', { received }),
  });
  const rows = list.data ?? [];

  return (
    <>
      <QueryError error={list.error} />
      {list.isPending ? <p className="hint">Loading…</p> : null}
      {list.data && rows.length === 0 ? <p className="hint">{received ? 'No results received yet' : 'No tests waiting at an external lab'}</p> : null}
      {rows.length > 0 ? (
        <table className="data-table outsourced-table">
          <ColumnHeads
            labels={['Order', 'Patient', 'Test', 'External lab', received ? 'Received' : 'Sent', mayRevert && { className: 'actions-col', ariaLabel: 'Actions' }]}
          />
          <tbody>
            {rows.map((t) => (
              <tr key={t.order_test_id}>
                <td>
                  <button type="button" className="link" onClick={() => navigate({ to: `/orders/${t.order_id}` })}>
                    {t.order_no}
                  </button>
                </td>
                <td>{t.patient_name}</td>
                <td>{t.test_name}</td>
                <td>{t.lab}</td>
                <td>
                  {received && t.received_at !== null ? formatLabDateTime(t.received_at) : t.sent_at !== null ? formatLabDateTime(t.sent_at) : ''}
                </td>
                {mayRevert ? (
                  <td className="actions">
                    <button
                      type="button"
                      className="secondary"
                      onClick={() => setReverting({ id: t.order_test_id, order_id: t.order_id, name: t.test_name, lab: t.lab })}
                    >
                      Bring back
                    </button>
                  </td>
                ) : null}
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
      <RevertOutsourceDialog
        test={reverting}
        onClose={() => setReverting(null)}
        onDone={(detail) => {
          queryClient.setQueryData(detailKey(detail.order.id), detail);
          setReverting(null);
          void queryClient.invalidateQueries({ queryKey: OUTSOURCED_KEY });
        }}
      />
    </>
  );
}
