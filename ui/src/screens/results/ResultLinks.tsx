// The order page's ways to the result sheet and the report.
import { useNavigate } from '@tanstack/react-router';
import { hasPermission } from '../../app/session';
import { useSession } from '../../app/SessionContext';
import type { OrderStatus } from '../../orders/board';

// `start` marks the link the order page opens on.
export function ResultLinks({ orderId, status, start }: { orderId: string; status: OrderStatus; start?: 'results' | 'report' }) {
  const navigate = useNavigate();
  const { state } = useSession();
  const may = (p: string) => hasPermission(state.session, p);
  const open = status === 'testing' || status === 'awaiting_verification' || status === 'completed';
  return (
    <>
      {may('results_enter') && (open || status === 'queue') ? (
        <button
          type="button"
          data-start-focus={start === 'results' ? '' : undefined}
          onClick={() => navigate({ to: `/orders/${orderId}/results` })}
        >
          {status === 'completed' ? 'Amend results' : 'Enter results'}
        </button>
      ) : null}
      {may('reports_print') && open ? (
        <button
          type="button"
          className="secondary"
          data-start-focus={start === 'report' ? '' : undefined}
          onClick={() => navigate({ to: `/orders/${orderId}/report` })}
        >
          {status === 'completed' ? 'Report' : 'Provisional report'}
        </button>
      ) : null}
    </>
  );
}
