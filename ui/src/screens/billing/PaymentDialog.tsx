// Taking money against an order's bill: the due is offered as the amount,
// selected so that typing replaces it; Enter sends, Escape closes.
import { useId, useRef, useState, type FormEvent } from 'react';
import { Dialog } from '../../components/Dialog';
import { DialogButtons } from '../../components/DialogButtons';
import { FormError } from '../../components/Field';
import { formatMoney, paiseText } from '../../format/money';
import type { PaymentMode } from '../../generated/api';
import type { OrderDetail } from '../../orders/orderDetail';
import { AmountBox, ModeSelect, MoneySummary, useFreshOnOpen } from './MoneyDialogParts';
import { amountPaise, useMoneyMove } from './moneyMoves';

export function PaymentDialog({ d, open, onClose }: { d: OrderDetail; open: boolean; onClose: () => void }) {
  const balance = d.balance ?? { billed: 0, paid: 0, refunded: 0, due: 0 };
  const send = useMoneyMove(d.order.id);
  const [amount, setAmount] = useState('');
  const [mode, setMode] = useState<PaymentMode>('cash');
  const [reference, setReference] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const amountRef = useRef<HTMLInputElement>(null);
  const ids = { reference: useId() };

  useFreshOnOpen(
    open,
    () => {
      setAmount(balance.due > 0 ? paiseText(balance.due) : '');
      setMode('cash');
      setReference('');
      setProblem(null);
    },
    amountRef,
  );

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    const paise = amountPaise(amount);
    if (typeof paise === 'string') {
      setProblem(paise);
      amountRef.current?.focus();
      return;
    }
    setBusy(true);
    const failed = await send('add_payment', { amount: paise, mode, reference: mode === 'cash' ? '' : reference });
    setBusy(false);
    if (failed) setProblem(failed);
    else onClose();
  };

  return (
    <Dialog open={open} onClose={onClose} title="Take payment">
      <form onSubmit={submit} className="money-form">
        <MoneySummary billed={formatMoney(balance.billed)} paid={formatMoney(balance.paid - balance.refunded)} due={formatMoney(balance.due)} markDue />
        <AmountBox
          inputRef={amountRef}
          value={amount}
          invalid={problem !== null}
          onChange={(v) => {
            setAmount(v);
            setProblem(null);
          }}
        />
        <ModeSelect value={mode} onChange={setMode} />
        {mode !== 'cash' ? (
          <div className="field width-medium">
            <label htmlFor={ids.reference}>Reference</label>
            <input id={ids.reference} value={reference} onChange={(e) => setReference(e.target.value)} />
          </div>
        ) : null}
        <FormError message={problem} />
        <DialogButtons closeLabel="Cancel" onClose={onClose} submitLabel="Take payment" busyLabel="Saving…" busy={busy} />
      </form>
    </Dialog>
  );
}
