// Changing the bill's discount after booking. The back end rebuilds the
// bill and answers the order; its refusals (a discount above the bill, one
// that would fall below what is already paid) are shown as they come.
import { useState, type FormEvent } from 'react';
import { useCaller } from '../../app/SessionContext';
import { toApiError } from '../../bridge/apiError';
import { Dialog } from '../../components/Dialog';
import { DialogButtons } from '../../components/DialogButtons';
import { Field } from '../../components/Field';
import { formatMoney, paiseText, parseRupees } from '../../format/money';
import { useKeepDetail, useReloadDetail, type OrderDetail } from '../../orders/orderDetail';
import { ProblemLine } from './ProblemLine';

export function DiscountEdit({ d }: { d: OrderDetail }) {
  const call = useCaller();
  const keep = useKeepDetail(d.order.id);
  const reload = useReloadDetail(d.order.id);
  const [open, setOpen] = useState(false);
  const [amount, setAmount] = useState('');
  const [reason, setReason] = useState('');
  const [problem, setProblem] = useState<{ message: string; conflict: boolean } | null>(null);
  const [saving, setSaving] = useState(false);
  if (!d.invoice || d.order.status === 'cancelled') return null;
  const invoice = d.invoice;

  const start = () => {
    setAmount(paiseText(invoice.totals.discount));
    setReason(invoice.discount_reason);
    setProblem(null);
    setOpen(true);
  };
  // Any edit clears the last refusal.
  const edited = (set: (value: string) => void) => (value: string) => {
    set(value);
    setProblem(null);
  };
  const save = async (e: FormEvent) => {
    e.preventDefault();
    const paise = parseRupees(amount);
    if (paise === null) return setProblem({ message: 'Discount: enter rupees, like 100 or 99.50', conflict: false });
    setSaving(true);
    setProblem(null);
    try {
      keep(await call('edit_discount', { id: d.order.id, version: d.order.version, discount: Number(paise), reason }));
      setOpen(false);
    } catch (err) {
      const { code, message } = toApiError(err);
      setProblem({ message, conflict: code === 'conflict' });
    } finally {
      setSaving(false);
    }
  };
  const reloadHere = async () => {
    setProblem(null);
    try {
      await reload();
      setOpen(false);
    } catch (err) {
      setProblem({ message: toApiError(err).message, conflict: false });
    }
  };

  return (
    <>
      <button type="button" className="secondary" onClick={start}>
        Change discount
      </button>
      <Dialog open={open} onClose={() => setOpen(false)} title="Change the discount">
        <form className="form discount-form" onSubmit={save} aria-label="Change the discount">
          <Field
            label="Discount (₹)"
            value={amount}
            onChange={edited(setAmount)}
            width="number"
            inputMode="decimal"
            hint={`Bill before discount ${formatMoney(invoice.totals.subtotal)}`}
          />
          <Field
            label="Reason"
            value={reason}
            onChange={edited(setReason)}
            width="full"
            hint="Needed for a discount; 5 to 200 characters"
          />
          <ProblemLine message={problem?.message ?? null} onReload={problem?.conflict ? reloadHere : null} />
          <DialogButtons closeLabel="Cancel" onClose={() => setOpen(false)} submitLabel="Save discount" busyLabel="Saving…" busy={saving} />
        </form>
      </Dialog>
    </>
  );
}
