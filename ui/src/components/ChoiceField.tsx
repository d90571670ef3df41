// A labelled drop-down of fixed choices (an analyzer's connection settings,
// the printers the program lists); the value travels as the option's text
// and is handed back through `read`.
import { useId } from 'react';
import type { FieldWidth } from './Field';

export interface Choice<T> {
  value: T;
  label: string;
}

interface ChoiceFieldProps<T extends string | number> {
  label: string;
  value: T;
  choices: readonly Choice<T>[];
  onChange: (value: T) => void;
  width: FieldWidth;
  // The choice of the option's text (a number's text is read as the number).
  read?: (text: string) => T;
  // A first option with the empty value, shown when nothing is chosen yet.
  placeholder?: string;
}

export function ChoiceField<T extends string | number>({ label, value, choices, onChange, width, read, placeholder }: ChoiceFieldProps<T>) {
  const id = useId();
  const fromText = read ?? ((text: string) => (typeof value === 'number' ? Number(text) : text) as T);
  return (
    <div className={`field width-${width}`}>
      <label htmlFor={id}>{label}</label>
      <select id={id} value={value} onChange={(e) => onChange(fromText(e.target.value))}>
        {placeholder !== undefined ? <option value="">{placeholder}</option> : null}
        {choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    </div>
  );
}

// Choices whose label is their value.
export function plainChoices<T extends string | number>(values: readonly T[]): Choice<T>[] {
  return values.map((value) => ({ value, label: String(value) }));
}
