// One order that a scanned code matched, as the board offers it for picking:
// the code is either the order's own number or the number of one of its
// tubes (both numbers share the day-number layout, so one code can be both).
import { ageText } from '../../format/age';
import type { OrderDetail } from '../../orders/orderDetail';

export interface ScanMatch {
  id: string;
  orderNo: string;
  patient: string;
  // "30 y female": with the name, what tells two patients apart at the desk.
  ageSex: string;
  orderedAt: number;
  status: string;
  matched: string;
}

// The code as the back end compares it: trimmed and upper-cased.
export function scanCode(typed: string): string {
  return typed.trim().toUpperCase();
}

export function scanMatchOf(d: OrderDetail, typed: string): ScanMatch {
  const code = scanCode(typed);
  // Not its order number, so one of its tubes; a tube whose tests were all
  // cancelled is not in the detail's list and is named without its type.
  const tube = d.samples.find((s) => s.sample_no === code);
  const matched = d.order.order_no === code ? 'Its order number' : tube ? `One of its tubes (${tube.sample_type})` : 'One of its tubes';
  return {
    id: d.order.id,
    orderNo: d.order.order_no,
    patient: d.patient.name,
    ageSex: `${ageText(d.age_days_today)} ${d.patient.sex}`,
    orderedAt: d.order.ordered_at,
    status: d.order.status,
    matched,
  };
}
