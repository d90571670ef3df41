// The bill's actions on the order page: take a payment, give money back,
// print the bill. The printed bill is laid out in #print-root from
// invoice_print and stays there until the next print.
import { useEffect, useState } from 'react';
import { hasPermission } from '../../app/session';
import { useCaller, useSession } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { FormError } from '../../components/Field';
import { PrintSheet } from '../../print/PrintSheet';
import { printPage } from '../../print/print';
import type { InvoicePrint } from '../../generated/api';
import type { OrderDetail } from '../../orders/orderDetail';
import { BillSheet } from './BillSheet';
import { PaymentDialog } from './PaymentDialog';
import { RefundDialog } from './RefundDialog';
import './billing.css';

export function BillActions({ d }: { d: OrderDetail }) {
  const call = useCaller();
  const { state } = useSession();
  const may = (p: string) => hasPermission(state.session, p);
  const [open, setOpen] = useState<'payment' | 'refund' | null>(null);
  const [bill, setBill] = useState<InvoicePrint | null>(null);
  const [printing, setPrinting] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const balance = d.balance;

  // Printed once the sheet is in the page.
  useEffect(() => {
    if (!bill || !printing) return;
    setPrinting(false);
    printPage({ kind: 'dialog' }, call).catch((err) => setProblem(toApiError(err).message));
  }, [bill, printing, call]);

  if (!d.invoice || !balance) return null;
  const print = async () => {
    setProblem(null);
    try {
      setBill(await call('invoice_print', { order_id: d.order.id }));
      setPrinting(true);
    } catch (err) {
      setProblem(toApiError(err).message);
    }
  };

  return (
    <div className="bill-actions">
      {may('billing_write') && d.order.status !== 'cancelled' && balance.due > 0 ? (
        <button type="button" onClick={() => setOpen('payment')}>
          Take payment
        </button>
      ) : null}
      {may('billing_refund') && balance.paid - balance.refunded > 0 ? (
        <button type="button" className="secondary" onClick={() => setOpen('refund')}>
          Refund
        </button>
      ) : null}
      {may('billing_write') ? (
        <button type="button" className="secondary" onClick={print}>
          Print bill
        </button>
      ) : null}
      <FormError message={problem} />
      <PaymentDialog d={d} open={open === 'payment'} onClose={() => setOpen(null)} />
      <RefundDialog d={d} open={open === 'refund'} onClose={() => setOpen(null)} />
      {bill ? (
        <PrintSheet claim={bill}>
          <BillSheet p={bill} />
        </PrintSheet>
      ) : null}
    </div>
  );
}
