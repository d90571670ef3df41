// A table's head row: one column header per entry, in order.
import type { ReactNode } from 'react';

// A column header that is more than its text: a class, a label only screen
// readers hear (`hidden` as text, `ariaLabel` on an empty cell), or content
// that is not a plain string (then `key` names it).
export interface ColumnHead {
  key?: string;
  label?: ReactNode;
  className?: string;
  hidden?: string;
  ariaLabel?: string;
}

// A column shown only sometimes is given as null or false in its place.
export type Column = string | ColumnHead | null | false;

function headKey(c: ColumnHead, index: number): string {
  if (c.key) return c.key;
  if (typeof c.label === 'string') return c.label;
  return c.hidden ?? c.ariaLabel ?? String(index);
}

export function ColumnHeads({ labels }: { labels: readonly Column[] }) {
  return (
    <thead>
      <tr>
        {labels.map((l, i) => {
          if (!l) return null;
          if (typeof l === 'string') {
            return (
              <th key={l} scope="col">
                {l}
              </th>
            );
          }
          return (
            <th key={headKey(l, i)} scope="col" className={l.className} aria-label={l.ariaLabel}>
              {l.hidden ? <span className="visually-hidden">{l.hidden}</span> : l.label}
            </th>
          );
        })}
      </tr>
    </thead>
  );
}
