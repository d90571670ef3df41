// What the payment and refund dialogs share: the bill's figures, the amount
// and the mode of the money, and a fresh form each time the dialog opens with
// its amount selected, so that typing replaces it.
import { useEffect, useId, type RefObject } from 'react';
import type { PaymentMode } from '../../generated/api';
import { MODES } from './moneyMoves';

// The bill, what was paid of it and what is still due; `markDue` draws the
// due sum as owed.
export function MoneySummary({ billed, paid, due, markDue = false }: { billed: string; paid: string; due: string; markDue?: boolean }) {
  return (
    <dl className="bill-summary">
      <dt>Bill</dt>
      <dd>{billed}</dd>
      <dt>Paid</dt>
      <dd>{paid}</dd>
      <dt>Due</dt>
      <dd className={markDue ? 'due' : undefined}>{due}</dd>
    </dl>
  );
}

// Every edit of the amount goes to `onChange`, which clears the last problem.
export function AmountBox({
  inputRef,
  value,
  onChange,
  invalid,
}: {
  inputRef: RefObject<HTMLInputElement | null>;
  value: string;
  onChange: (value: string) => void;
  invalid?: boolean;
}) {
  const id = useId();
  return (
    <div className="field width-number">
      <label htmlFor={id}>Amount (₹)</label>
      <input id={id} ref={inputRef} inputMode="decimal" value={value} aria-invalid={invalid} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

export function ModeSelect({ value, onChange }: { value: PaymentMode; onChange: (mode: PaymentMode) => void }) {
  const id = useId();
  return (
    <div className="field width-short">
      <label htmlFor={id}>Mode</label>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value as PaymentMode)}>
        {MODES.map(([mode, label]) => (
          <option key={mode} value={mode}>
            {label}
          </option>
        ))}
      </select>
    </div>
  );
}

// `refill` runs once per opening, from what the order shows then.
export function useFreshOnOpen(open: boolean, refill: () => void, amount: RefObject<HTMLInputElement | null>) {
  useEffect(() => {
    if (!open) return;
    refill();
    const frame = requestAnimationFrame(() => amount.current?.select());
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
}
