// The choice of a named printer, among those the program lists.
import { ChoiceField, plainChoices } from '../components/ChoiceField';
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
  return <ChoiceField label={label} value={value} choices={plainChoices(printers.map((p) => p.name))} onChange={onChange} width="medium" />;
}
