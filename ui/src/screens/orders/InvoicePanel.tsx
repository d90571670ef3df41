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
import { Amount } from '../../format/Amount';
import { formatMoney } from '../../format/money';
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
                  <td><Amount paise={l.amount} /></td>
                  <td>{l.discount ? <>−<Amount paise={l.discount} /></> : ''}</td>
                  <td>
                    <Amount paise={l.gst} /> <span className="hint">({l.gst_rate_bp / 100}%)</span>
                  </td>
                  <td><Amount paise={l.total} /></td>
                </tr>
              ))}
            </tbody>
          </table>
          <dl className="bill-summary">
            <dt>Subtotal</dt>
            <dd>{formatMoney(invoice.totals.subtotal)}</dd>
            <dt>Discount{invoice.discount_reason ? ` (${invoice.discount_reason})` : ''}</dt>
            <dd>{formatMoney(invoice.totals.discount)}</dd>
            <dt>GST</dt>
            <dd>{formatMoney(invoice.totals.gst)}</dd>
            <dt className="grand-total">Total</dt>
            <dd className="grand-total">{formatMoney(invoice.totals.grand_total)}</dd>
            <dt>Paid</dt>
            <dd>{formatMoney(balance.paid)}</dd>
            {balance.refunded ? (
              <>
                <dt>Refunded</dt>
                <dd>{formatMoney(balance.refunded)}</dd>
              </>
            ) : null}
            <dt>{balance.due < 0 ? 'To refund' : 'Balance'}</dt>
            <dd className={balance.due !== 0 ? 'due' : undefined}>{formatMoney(balance.due < 0 ? -balance.due : balance.due)}</dd>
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
