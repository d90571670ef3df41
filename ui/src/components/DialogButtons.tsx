// A dialog form's closing button and its submit button, which says so while
// its request runs.
interface DialogButtonsProps {
  closeLabel: string;
  onClose: () => void;
  submitLabel: string;
  busyLabel: string;
  busy: boolean;
}

export function DialogButtons({ closeLabel, onClose, submitLabel, busyLabel, busy }: DialogButtonsProps) {
  return (
    <div className="dialog-actions">
      <button type="button" className="secondary" onClick={onClose}>
        {closeLabel}
      </button>
      <button type="submit" disabled={busy}>
        {busy ? busyLabel : submitLabel}
      </button>
    </div>
  );
}
