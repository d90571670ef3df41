// The screens of one order (its page, its results, its report) start the same
// way: the order named by the address is read, with a line while it is read
// and a failed read under the screen's own heading; the screen itself draws
// once the order is there.
import { useParams } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { QueryError } from '../components/Field';
import { useOrderDetail, type OrderDetail } from './orderDetail';

export function WithOrder({ title, children }: { title: string; children: (d: OrderDetail) => ReactNode }) {
  const { orderId } = useParams({ strict: false }) as { orderId: string };
  const detail = useOrderDetail(orderId);
  if (detail.error) {
    return (
      <section aria-label={title}>
        <h1>{title}</h1>
        <QueryError error={detail.error} />
      </section>
    );
  }
  if (!detail.data) return <p className="hint">Loading the order…</p>;
  return children(detail.data);
}
