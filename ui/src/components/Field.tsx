// A labelled text field with an optional hint below it and, when given, the
// field's own problem in place of the hint. Its width follows the kind of
// value it holds (a four-letter prefix is no full-width box).
import { useId, type InputHTMLAttributes } from 'react';
import { toApiError } from '../bridge/apiError';

export type FieldWidth = 'short' | 'number' | 'medium' | 'full';

export interface FieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'onChange' | 'value' | 'width'> {
  label: string;
  value: string;
  onChange: (value: string) => void;
  hint?: string;
  problem?: string | null;
  width?: FieldWidth;
}

export function Field({ label, value, onChange, hint, problem, width = 'full', type = 'text', ...rest }: FieldProps) {
  const id = useId();
  const noteId = `${id}-note`;
  const note = problem ?? hint;
  return (
    <div className={`field width-${width}`}>
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type={type}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        aria-invalid={problem ? true : undefined}
        aria-describedby={note ? noteId : undefined}
        {...rest}
      />
      {note ? (
        <p id={noteId} className={problem ? 'field-problem' : 'field-hint'} role={problem ? 'alert' : undefined}>
          {note}
        </p>
      ) : null}
    </div>
  );
}

// An error answer shown below a form.
export function FormError({ message }: { message: string | null }) {
  if (!message) return null;
  return (
    <p className="form-error" role="alert">
      {message}
    </p>
  );
}

// The failure of a query, when it failed: the back end's sentence as it is.
export function QueryError({ error }: { error: unknown }) {
  return error ? <FormError message={toApiError(error).message} /> : null;
}
