// Small pieces the dashboard's sections share: a grid of figures, the order
// link, and the tables of label rows and of cases. Every text from the
// database is shown as text; money is rupees with Indian digit grouping.
import { useNavigate } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { formatLabDateTime } from '../../app/labTime';
import { formatMoney, indianDigits } from '../../format/money';
import type { ExceptionRow } from '../../generated/api';

export const money = formatMoney;
export const count = (n: number): string => (n < 0 ? `-${indianDigits(String(-n))}` : indianDigits(String(n)));

export function Panel({ title, children, className }: { title: string; children: ReactNode; className?: string }) {
  return (
    <section className={className ? `panel ${className}` : 'panel'} aria-label={title}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

// Labelled figures in a grid, each a term and its value.
export function Figures({ label, items }: { label: string; items: [string, string][] }) {
  return (
    <dl className="figures" aria-label={label}>
      {items.map(([term, value]) => (
        <div key={term}>
          <dt>{term}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function OrderLink({ id, orderNo }: { id: string; orderNo: string }) {
  const navigate = useNavigate();
  return (
    <button type="button" className="link order-link" onClick={() => void navigate({ to: `/orders/${id}` })}>
      {orderNo}
    </button>
  );
}

export const None = ({ text = 'None in this span.' }: { text?: string }) => <p className="hint">{text}</p>;

// One column of a figures table: its heading, the heading's class (a width)
// and the cell of a row; a numeric column is aligned right.
export interface Column<R> {
  head: ReactNode;
  cell: (row: R) => ReactNode;
  width?: string;
  numeric?: boolean;
}

export function FigureTable<R>({
  rows,
  columns,
  rowKey,
  className,
  rowClass,
}: {
  rows: R[];
  columns: Column<R>[];
  rowKey: (row: R, index: number) => string | number;
  className?: string;
  rowClass?: (row: R) => string | undefined;
}) {
  const headClass = (c: Column<R>) => [c.numeric ? 'num' : '', c.width ?? ''].filter(Boolean).join(' ') || undefined;
  return (
    <table className={className ? `data-table analytics-table ${className}` : 'data-table analytics-table'}>
      <thead>
        <tr>
          {columns.map((c, j) => (
            <th key={j} scope="col" className={headClass(c)}>
              {c.head}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((r, i) => (
          <tr key={rowKey(r, i)} className={rowClass?.(r)}>
            {columns.map((c, j) => (
              <td key={j} className={c.numeric ? 'num' : undefined}>
                {c.cell(r)}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// A count column and a money column.
export const countColumn = <R,>(head: string, value: (row: R) => number, width = 'count-col'): Column<R> => ({
  head,
  cell: (r) => count(value(r)),
  width,
  numeric: true,
});
export const moneyColumn = <R,>(head: string, value: (row: R) => number): Column<R> => ({
  head,
  cell: (r) => money(value(r)),
  width: 'money-col',
  numeric: true,
});

type LabelRow = { label: string; count: number; amount: number };

// Label rows (a reason, a person, a package …) with their count and, when the
// rows carry money, its sum.
export function LabelTable({
  rows,
  label,
  countLabel = 'Count',
  amountLabel,
}: {
  rows: LabelRow[];
  label: string;
  countLabel?: string;
  amountLabel?: string;
}) {
  if (rows.length === 0) return <None />;
  const columns: Column<LabelRow>[] = [{ head: label, cell: (r) => r.label }, countColumn(countLabel, (r) => r.count)];
  if (amountLabel) columns.push(moneyColumn(amountLabel, (r) => r.amount));
  return <FigureTable rows={rows} columns={columns} rowKey={(_, i) => i} />;
}

// Cases (cancellations, refunds, hand-overs), newest first, each with its
// order one press away.
// The reply lists at most the newest 200 cases of each kind; `total` is how
// many there were.
export function CaseTable({
  rows,
  total,
  amountLabel,
  stillDue = false,
}: {
  rows: ExceptionRow[];
  total: number;
  amountLabel: string;
  stillDue?: boolean;
}) {
  if (rows.length === 0) return <None />;
  const columns: Column<ExceptionRow>[] = [
    { head: 'When', cell: (r) => (r.at ? formatLabDateTime(r.at) : '—'), width: 'when-col' },
    { head: 'Order', cell: (r) => <OrderLink id={r.order_id} orderNo={r.order_no} />, width: 'order-col' },
    { head: 'Patient', cell: (r) => r.patient },
    { head: 'Reason', cell: (r) => r.reason || '—' },
    { head: 'By', cell: (r) => r.by ?? '—' },
    moneyColumn(amountLabel, (r) => r.amount),
  ];
  if (stillDue) columns.push(moneyColumn('Still due', (r) => r.still_due));
  return (
    <>
      {total > rows.length ? (
        <p className="hint">
          The newest {count(rows.length)} of {count(total)} are listed.
        </p>
      ) : null}
      <FigureTable
        rows={rows}
        columns={columns}
        rowKey={(r, i) => `${r.order_id}-${r.at}-${i}`}
        className={stillDue ? 'cases with-due' : 'cases'}
      />
    </>
  );
}
