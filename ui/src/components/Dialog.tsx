// Dialogs over the screen, on Radix primitives: focus stays inside while
// open, Escape and the Close button close them, and focus goes back to
// where it was.
//
//   <Dialog open={open} onClose={() => setOpen(false)} title="Reset password">…</Dialog>
//   <ConfirmDialog open={asking} title="Remove Asha?" confirmLabel="Remove" onConfirm={…} onCancel={…} />
import * as AlertDialog from '@radix-ui/react-alert-dialog';
import * as RadixDialog from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';
import { FormError } from './Field';

// Dialogs of the signed-in application are drawn inside its own element, so
// that the lock screen makes them inert with the rest; elsewhere (the sign-in
// screen) inside the page's body.
export const DIALOG_HOST_ID = 'app-dialogs';
const host = () => (typeof document === 'undefined' ? undefined : (document.getElementById(DIALOG_HOST_ID) ?? undefined));

interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: string;
  children: ReactNode;
  wide?: boolean;
}

export function Dialog({ open, onClose, title, children, wide }: DialogProps) {
  return (
    <RadixDialog.Root open={open} onOpenChange={(next) => (next ? undefined : onClose())}>
      <RadixDialog.Portal container={host()}>
        <RadixDialog.Overlay className="dialog-overlay" />
        <RadixDialog.Content className={wide ? 'dialog wide' : 'dialog'} aria-describedby={undefined}>
          <RadixDialog.Title className="dialog-title">{title}</RadixDialog.Title>
          {children}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}

export interface ConfirmProps {
  open: boolean;
  title: string;
  description?: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  busy?: boolean;
  danger?: boolean;
  // What went wrong with the last confirmation, shown in the dialog.
  problem?: string | null;
  onConfirm: () => void;
  onCancel: () => void;
  children?: ReactNode;
}

// A question the user must answer; the safe answer has the focus. The
// dialog stays open while the confirmed action runs, and shows its failure.
export function ConfirmDialog({
  open,
  title,
  description,
  confirmLabel,
  cancelLabel = 'Cancel',
  busy = false,
  danger = false,
  problem,
  onConfirm,
  onCancel,
  children,
}: ConfirmProps) {
  return (
    <AlertDialog.Root open={open} onOpenChange={(next) => (next || busy ? undefined : onCancel())}>
      <AlertDialog.Portal container={host()}>
        <AlertDialog.Overlay className="dialog-overlay" />
        <AlertDialog.Content className="dialog" {...(description ? {} : { 'aria-describedby': undefined })}>
          <AlertDialog.Title className="dialog-title">{title}</AlertDialog.Title>
          {description ? <AlertDialog.Description className="dialog-text">{description}</AlertDialog.Description> : null}
          {children}
          <FormError message={problem ?? null} />
          <div className="dialog-actions">
            <AlertDialog.Cancel asChild>
              <button type="button" className="secondary" disabled={busy}>
                {cancelLabel}
              </button>
            </AlertDialog.Cancel>
            <button type="button" className={danger ? 'danger' : undefined} disabled={busy} onClick={onConfirm}>
              {confirmLabel}
            </button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
