// Column headers the catalogue's tables share.
import type { ColumnHead } from '../../components/ColumnHeads';

export const PRICE: ColumnHead = { label: 'Price (₹)', className: 'number' };
export const PERCENT_GST: ColumnHead = { label: 'GST %', className: 'number' };
export const EDIT: ColumnHead = { hidden: 'Edit' };
