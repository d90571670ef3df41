// The columns of a bill's lines, on the new order's preview and the invoice.
export const BILL_COLUMNS = ['Item', 'Price', 'Discount', 'GST', 'Total'];
