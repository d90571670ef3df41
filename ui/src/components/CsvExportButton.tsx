// A button that saves a list as a CSV file at a place the user picks, and
// the CSV writer for lists the page builds itself (save_csv).
//
//   <CsvExportButton
//     defaultName="orders.csv"
//     save={async (path) => { await call('export_orders_csv', { ...range, dest: path }); return rowCount; }}
//   />
//
// `save` writes the file and may answer how many rows it holds: a list that
// reached the lists' limit of 2,000 rows says so, since the file then holds
// only the newest 2,000.
import { useState } from 'react';
import { toApiError } from '../bridge/apiError';
import { usePathChooser } from './PathChooser';

export const CSV_ROW_LIMIT = 2000;

const CSV_FILTER = { name: 'CSV file', extensions: ['csv'] };

// Spreadsheets run a cell that begins with = + - @ (or a tab or a carriage
// return) as a formula; such a text cell gets one "'" in front, as the
// program's own CSV files do. Numbers are written as they are, so a negative
// amount stays a number.
function guarded(text: string): string {
  const first = text.replace(/^'+/, '').charAt(0);
  return '=+-@\t\r'.includes(first) && first !== '' ? `'${text}` : text;
}

export type CsvValue = string | number | null | undefined;

export function csvCell(value: CsvValue): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return String(value);
  return `"${guarded(value).replaceAll('"', '""')}"`;
}

// The header line and one line per row, each ended by a line feed.
export function buildCsv(header: string[], rows: CsvValue[][]): string {
  return [header.map(csvCell), ...rows.map((row) => row.map(csvCell))].map((cells) => `${cells.join(',')}\n`).join('');
}

export function limitNote(rows: number | void): string | null {
  return typeof rows === 'number' && rows >= CSV_ROW_LIMIT
    ? `Only the newest ${CSV_ROW_LIMIT.toLocaleString('en-IN')} rows fit in one file: choose fewer days for the rest.`
    : null;
}

interface Props {
  defaultName: string;
  save: (path: string) => Promise<number | void>;
  label?: string;
  title?: string;
}

export function CsvExportButton({ defaultName, save, label = 'Export CSV', title = 'Save as CSV' }: Props) {
  const { choose, prompt } = usePathChooser();
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ text: string; warn: boolean } | null>(null);

  const run = async () => {
    setNote(null);
    try {
      const chosen = await choose('save', { title, filters: [CSV_FILTER], defaultPath: defaultName });
      if (typeof chosen !== 'string') return;
      setBusy(true);
      const rows = await save(chosen);
      const limit = limitNote(rows);
      setNote(limit ? { text: `Saved to ${chosen}. ${limit}`, warn: true } : { text: `Saved to ${chosen}`, warn: false });
    } catch (error) {
      setNote({ text: toApiError(error).message, warn: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <span className="csv-export">
      <button type="button" className="secondary" disabled={busy} onClick={() => void run()}>
        {busy ? 'Saving…' : label}
      </button>
      {note ? (
        <span className={note.warn ? 'csv-note warn' : 'csv-note'} role={note.warn ? 'alert' : 'status'}>
          {note.text}
        </span>
      ) : null}
      {prompt}
    </span>
  );
}
