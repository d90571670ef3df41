// The order's activity, newest first: the newest few, the rest on request.
// Read again whenever the page keeps a new state of the order, never polled.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { hasPermission } from '../../app/session';
import { useCaller, useSession } from '../../app/SessionContext';
import { QueryError } from '../../components/Field';
import { ACTIVITY_FIRST, activityText } from './activity';
import type { OrderDetail } from '../../orders/orderDetail';

export function ActivityPanel({ d }: { d: OrderDetail }) {
  const { state } = useSession();
  if (!hasPermission(state.session, 'audit_read')) return null;
  return <Activity d={d} />;
}

function Activity({ d }: { d: OrderDetail }) {
  const call = useCaller();
  const [all, setAll] = useState(false);
  const activity = useQuery({
    queryKey: ['orders', 'activity', d.order.id],
    queryFn: () => call('order_activity', { order_id: d.order.id }),
    staleTime: Infinity,
  });
  // Each new state of the order on this page comes with new entries.
  const first = useRef(true);
  const { refetch } = activity;
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    void refetch();
  }, [d, refetch]);
  const entries = activity.data ?? [];
  const shown = all ? entries : entries.slice(0, ACTIVITY_FIRST);

  return (
    <section className="panel" aria-label="Activity">
      <h2>Activity</h2>
      <QueryError error={activity.error} />
      {activity.data && entries.length === 0 ? <p className="hint">Nothing yet</p> : null}
      <ul className="activity">
        {shown.map((e) => (
          <li key={e.seq}>
            <span className="hint">{formatLabDateTime(e.at)}</span> {activityText(e)}{' '}
            <span className="hint">· {e.user_name ?? 'System'}</span>
          </li>
        ))}
      </ul>
      {!all && entries.length > ACTIVITY_FIRST ? (
        <button type="button" className="link" onClick={() => setAll(true)}>
          Show all {entries.length}
        </button>
      ) : null}
    </section>
  );
}
