// What the payment and refund dialogs share: the mode of the money, and a
// fresh form each time the dialog opens with its amount selected, so that
// typing replaces it.
import { useEffect, useId, type RefObject } from 'react';
import { MODES } from './moneyMoves';

export function ModeSelect({ value, onChange }: { value: string; onChange: (mode: string) => void }) {
  const id = useId();
  return (
    <div className="field width-short">
      <label htmlFor={id}>Mode</label>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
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
