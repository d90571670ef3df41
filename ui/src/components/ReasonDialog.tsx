// A question that asks why: a confirmation with one reason box. Typing in the
// box clears the last failure shown in the dialog.
import { ConfirmDialog, type ConfirmProps } from './Dialog';
import { Field } from './Field';

interface ReasonDialogProps extends Omit<ConfirmProps, 'children'> {
  reasonLabel: string;
  reason: string;
  onReason: (reason: string) => void;
  clearProblem: () => void;
  // Enter in the box confirms, as the confirm button does.
  enterConfirms?: boolean;
}

export function ReasonDialog({ reasonLabel, reason, onReason, clearProblem, enterConfirms = false, ...question }: ReasonDialogProps) {
  return (
    <ConfirmDialog {...question}>
      <Field
        label={reasonLabel}
        value={reason}
        onChange={(value) => {
          onReason(value);
          clearProblem();
        }}
        onKeyDown={
          enterConfirms
            ? (e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  question.onConfirm();
                }
              }
            : undefined
        }
      />
    </ConfirmDialog>
  );
}
