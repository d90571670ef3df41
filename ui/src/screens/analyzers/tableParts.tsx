// Pieces the analyzer screens' tables and dialogs share.
import type { ReactNode } from 'react';

// A column header that is more than its text.
export interface ColumnHead {
  key: string;
  label: ReactNode;
  className?: string;
}

// A table's head: one column header per label, in order.
export function ColumnHeads({ labels }: { labels: readonly (string | ColumnHead)[] }) {
  return (
    <thead>
      <tr>
        {labels.map((l) =>
          typeof l === 'string' ? (
            <th key={l} scope="col">
              {l}
            </th>
          ) : (
            <th key={l.key} scope="col" className={l.className}>
              {l.label}
            </th>
          ),
        )}
      </tr>
    </thead>
  );
}

interface DialogButtonsProps {
  closeLabel: string;
  onClose: () => void;
  submitLabel: string;
  busyLabel: string;
  busy: boolean;
}

// A dialog form's closing button and its submit button, which says so while
// its request runs.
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
