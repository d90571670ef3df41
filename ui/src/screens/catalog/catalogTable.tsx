// Pieces the catalogue's tables share: column headers, the search box above
// a list, and the last cells of a test's or a package's row.
import type { ColumnHead } from '../../components/ColumnHeads';

export const PRICE: ColumnHead = { label: 'Price (₹)', className: 'number' };
export const PERCENT_GST: ColumnHead = { label: 'GST %', className: 'number' };
export const EDIT: ColumnHead = { hidden: 'Edit' };

export function SearchBox({ label, placeholder, value, onChange }: { label: string; placeholder: string; value: string; onChange: (v: string) => void }) {
  return <input className="search" type="search" aria-label={label} placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />;
}

// Whether the record is in use and, for those who may change it, its Edit
// button (named after the record for screen readers).
export function StateAndEdit({ name, active, onEdit }: { name: string; active: boolean; onEdit: (() => void) | null }) {
  return (
    <>
      <td>{active ? 'Active' : 'Inactive'}</td>
      {onEdit ? (
        <td>
          <button type="button" className="secondary" aria-label={`Edit ${name}`} onClick={onEdit}>
            Edit
          </button>
        </td>
      ) : null}
    </>
  );
}
