// The order's bill as its invoice holds it: the number, each line with its
// share of the discount and its GST, the totals, what was paid and what is
// still due. Changing the discount starts here.
import type { ReactNode } from 'react';
import { formatLabDate } from '../../app/labTime';
import { hasPermission } from '../../app/session';
import { useSession } from '../../app/SessionContext';
import { ColumnHeads } from '../../components/ColumnHeads';
import { DiscountEdit } from './DiscountEdit';
import { BILL_COLUMNS } from './billColumns';
import { rupees } from '../../orders/money';
import type { OrderDetail } from '../../orders/orderDetail';

// children: the bill's own actions (payments, refunds, the printed bill).
export function InvoicePanel({ d, children }: { d: OrderDetail; children?: ReactNode }) {
  const { state } = useSession();
  const invoice = d.invoice;
  const balance = d.balance;
  return (
    <section className="panel" aria-label="Bill">
      <h2>Bill</h2>
      {invoice && balance ? (
        <>
          <p className="invoice-heading">
            Invoice <strong>{invoice.invoice_no}</strong> · {formatLabDate(invoice.issued_at)}
          </p>
          <table className="data-table bill-table invoice-lines">
            <ColumnHeads labels={BILL_COLUMNS} />
            <tbody>
              {invoice.totals.lines.map((l, i) => (
                <tr key={i}>
                  <td>{l.description}</td>
                  <td>{rupees(l.amount)}</td>
                  <td>{l.discount ? `−${rupees(l.discount)}` : ''}</td>
                  <td>
                    {rupees(l.gst)} <span className="hint">({l.gst_rate_bp / 100}%)</span>
                  </td>
                  <td>{rupees(l.total)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <dl className="bill-summary">
            <dt>Subtotal</dt>
            <dd>{rupees(invoice.totals.subtotal)}</dd>
            <dt>Discount{invoice.discount_reason ? ` (${invoice.discount_reason})` : ''}</dt>
            <dd>{rupees(invoice.totals.discount)}</dd>
            <dt>GST</dt>
            <dd>{rupees(invoice.totals.gst)}</dd>
            <dt className="grand-total">Total</dt>
            <dd className="grand-total">{rupees(invoice.totals.grand_total)}</dd>
            <dt>Paid</dt>
            <dd>{rupees(balance.paid)}</dd>
            {balance.refunded ? (
              <>
                <dt>Refunded</dt>
                <dd>{rupees(balance.refunded)}</dd>
              </>
            ) : null}
            <dt>{balance.due < 0 ? 'To refund' : 'Balance'}</dt>
            <dd className={balance.due !== 0 ? 'due' : undefined}>{rupees(balance.due < 0 ? -balance.due : balance.due)}</dd>
          </dl>
          {hasPermission(state.session, 'billing_write') ? (
            <div className="order-actions">
              <DiscountEdit d={d} />
            </div>
          ) : null}
        </>
      ) : (
        <p className="hint">No invoice</p>
      )}
      {children}
    </section>
  );
}
