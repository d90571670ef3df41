// A parameter's formula with the back end's check under it, updated as the
// user types: "Valid · uses …" or the reason the formula cannot be used.
import { useId } from 'react';
import { toApiError } from '../../bridge/apiError';
import { useFormulaCheck } from './useFormulaCheck';

interface Props {
  value: string;
  onChange: (value: string) => void;
  ownName: string;
  siblings: string[];
}

export function FormulaField({ value, onChange, ownName, siblings }: Props) {
  const id = useId();
  const noteId = `${id}-check`;
  const { check, pending, error } = useFormulaCheck(value, ownName, siblings);
  let note: { text: string; className: string } | null = null;
  if (value.trim() === '') note = { text: 'Blank: entered by hand, not calculated', className: 'field-hint' };
  else if (pending) note = { text: 'Checking…', className: 'field-hint' };
  else if (error) note = { text: toApiError(error).message, className: 'field-problem' };
  else if (check) note = { text: check.message, className: check.ok ? 'formula-ok' : 'field-problem' };
  return (
    <div className="field formula-field">
      <label htmlFor={id}>Formula</label>
      <input
        id={id}
        type="text"
        value={value}
        spellCheck={false}
        placeholder="for example {Haemoglobin} * 100 / {PCV}"
        onChange={(e) => onChange(e.target.value)}
        aria-invalid={check && !check.ok && !pending ? true : undefined}
        aria-describedby={note ? noteId : undefined}
      />
      {note ? (
        <p id={noteId} className={note.className} role="status" aria-label="Formula check">
          {note.text}
        </p>
      ) : null}
    </div>
  );
}
