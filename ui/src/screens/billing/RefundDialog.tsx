// Giving money back: the amount (the whole refundable one button away, or
// what the lab owes when the bill fell below what was paid), the mode, a
// reason typed or picked from the ready ones, then a confirmation.
import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { Dialog } from '../../components/Dialog';
import { FormError } from '../../components/Field';
import { formatMoney, paiseText } from '../../format/money';
import type { PaymentMode } from '../../generated/api';
import type { OrderDetail } from '../../orders/orderDetail';
import { AmountBox, ModeSelect, MoneySummary, useFreshOnOpen } from './MoneyDialogParts';
import { MODES, checkRefund, useMoneyMove } from './moneyMoves';

export const READY_REASONS = [
  'Test not performed',
  'Sample rejected — patient didn\u2019t return',
  'Order cancelled',
  'Charged twice by mistake',
  'Wrong amount entered',
  'Discount given after payment',
  'Patient asked to cancel a test',
];

export function RefundDialog({ d, open, onClose }: { d: OrderDetail; open: boolean; onClose: () => void }) {
  const balance = d.balance ?? { billed: 0, paid: 0, refunded: 0, due: 0 };
  const refundable = balance.paid - balance.refunded;
  const send = useMoneyMove(d.order.id);
  const [amount, setAmount] = useState('');
  const [mode, setMode] = useState<PaymentMode>('cash');
  const [reason, setReason] = useState('');
  const [confirming, setConfirming] = useState<number | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const amountRef = useRef<HTMLInputElement>(null);
  const reasonRef = useRef<HTMLInputElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const ids = { reason: useId(), ready: useId() };

  useFreshOnOpen(
    open,
    () => {
      setAmount(balance.due < 0 && d.order.status !== 'cancelled' ? paiseText(-balance.due) : '');
      setMode('cash');
      setReason('');
      setConfirming(null);
      setProblem(null);
    },
    amountRef,
  );
  useEffect(() => {
    if (confirming !== null) confirmRef.current?.focus();
  }, [confirming]);

  // Checked first, confirmed second: the question is asked only of a
  // refund the program would take.
  const ask = (e: FormEvent) => {
    e.preventDefault();
    const checked = checkRefund(amount, reason, refundable);
    if ('problem' in checked) {
      setProblem(checked.problem);
      (checked.field === 'amount' ? amountRef : reasonRef).current?.focus();
      return;
    }
    setConfirming(checked.paise);
  };
  const confirm = async () => {
    if (confirming === null || busy) return;
    setBusy(true);
    const failed = await send('refund', { amount: confirming, mode, reason });
    setBusy(false);
    if (failed) {
      setProblem(failed);
      setConfirming(null);
    } else {
      onClose();
    }
  };
  const modeLabel = MODES.find(([value]) => value === mode)?.[1] ?? mode;

  return (
    <Dialog open={open} onClose={onClose} title="Refund">
      {confirming === null ? (
        <form onSubmit={ask} className="money-form">
          <MoneySummary billed={formatMoney(balance.billed)} paid={formatMoney(refundable)} due={formatMoney(balance.due)} />
          <div className="money-amount">
            <AmountBox
              inputRef={amountRef}
              value={amount}
              onChange={(v) => {
                setAmount(v);
                setProblem(null);
              }}
            />
            <button type="button" className="secondary" onClick={() => setAmount(paiseText(refundable))}>
              Full refund {formatMoney(refundable)}
            </button>
          </div>
          <ModeSelect value={mode} onChange={setMode} />
          <div className="field width-full">
            <label htmlFor={ids.ready}>Ready reason</label>
            <select
              id={ids.ready}
              value={READY_REASONS.includes(reason) ? reason : ''}
              onChange={(e) => {
                if (e.target.value) setReason(e.target.value);
                setProblem(null);
              }}
            >
              <option value="">Type one below, or pick…</option>
              {READY_REASONS.map((r) => (
                <option key={r} value={r}>
                  {r}
                </option>
              ))}
            </select>
          </div>
          <div className="field width-full">
            <label htmlFor={ids.reason}>Reason</label>
            <input
              id={ids.reason}
              ref={reasonRef}
              value={reason}
              onChange={(e) => {
                setReason(e.target.value);
                setProblem(null);
              }}
            />
          </div>
          <FormError message={problem} />
          <div className="dialog-actions">
            <button type="button" className="secondary" onClick={onClose}>
              Cancel
            </button>
            <button type="submit">Refund…</button>
          </div>
        </form>
      ) : (
        <div>
          <p className="dialog-text">
            Give back {formatMoney(confirming)} in {modeLabel}? Reason: {reason.trim()}
          </p>
          <div className="dialog-actions">
            <button type="button" className="secondary" disabled={busy} onClick={() => setConfirming(null)}>
              Go back
            </button>
            <button type="button" ref={confirmRef} disabled={busy} onClick={confirm}>
              {busy ? 'Saving…' : `Refund ${formatMoney(confirming)}`}
            </button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
