// The choice of a named printer, among those the program lists.
import { useId } from 'react';
import type { PrinterInfo } from '../generated/api';

export function PrinterSelect({
  label,
  printers,
  value,
  onChange,
}: {
  label: string;
  printers: PrinterInfo[];
  value: string;
  onChange: (name: string) => void;
}) {
  const id = useId();
  return (
    <div className="field width-medium">
      <label htmlFor={id}>{label}</label>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
        {printers.map((p) => (
          <option key={p.name} value={p.name}>
            {p.name}
          </option>
        ))}
      </select>
    </div>
  );
}
