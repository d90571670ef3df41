// Password boxes. A box for a new password tells the browser so
// ("new-password"), which offers to remember it; pass autoComplete for the
// current password or for a secret not to be remembered.
import { Field, type FieldProps } from './Field';

// What a password and its confirmation that differ are told.
export const MISMATCH = "Passwords don't match";

export function PasswordField(props: Omit<FieldProps, 'type'>) {
  return <Field type="password" autoComplete="new-password" {...props} />;
}

interface NewPasswordBoxesProps {
  value: string;
  onChange: (value: string) => void;
  confirm: string;
  onConfirm: (value: string) => void;
  problem?: string | null;
  confirmProblem?: string | null;
  width?: FieldProps['width'];
}

// "New password" and "Confirm new password", wherever users choose their own.
export function NewPasswordBoxes({ value, onChange, confirm, onConfirm, problem, confirmProblem, width }: NewPasswordBoxesProps) {
  return (
    <>
      <PasswordField label="New password" value={value} onChange={onChange} problem={problem} hint="At least 8 characters" width={width} />
      <PasswordField label="Confirm new password" value={confirm} onChange={onConfirm} problem={confirmProblem} width={width} />
    </>
  );
}
