// The line each entry of the order's activity (order_activity's AuditEntry)
// shows: what happened, in words, and the useful part of its detail.
import type { AuditEntry } from '../../generated/api';
import { formatMoney } from '../../format/money';


// The entries shown before "Show more".
export const ACTIVITY_FIRST = 8;

const ACTION_TEXT: Record<string, string> = {
  'orders.create': 'Order booked',
  'orders.view': 'Order opened',
  'orders.start_testing': 'Testing started',
  'orders.back_to_queue': 'Back to the queue',
  'orders.cancel': 'Order cancelled',
  'orders.cancel_test': 'Test cancelled',
  'orders.restore_test': 'Test restored',
  'orders.delivered': 'Report handed over',
  'orders.undelivered': 'Handover taken back',
  'orders.outsource': 'Tests sent out',
  'orders.outsource_revert': 'Test brought back in-house',
  'orders.whatsapp': 'WhatsApp message opened',
  'billing.discount': 'Discount changed',
  'billing.payment': 'Payment',
  'billing.refund': 'Refund',
  'patients.correct': 'Patient details corrected',
  'samples.collect': 'Tube collected',
  'samples.uncollect': 'Tube put back to not collected',
  'samples.reject': 'Tube rejected',
  'results.save': 'Results saved',
  'results.submit': 'Results submitted',
  'results.release': 'Results released',
  'results.send_back': 'Sent back to testing',
  'results.amend': 'Report amended',
  'reports.issue': 'Report issued',
  'reports.print': 'Report printed',
  'reports.reprint': 'Report reprinted',
  'reports.provisional': 'Provisional report printed',
};

const money = (v: unknown) => (typeof v === 'number' ? formatMoney(v) : null);

// "Discount changed · ₹10.00 → ₹25.00 · regular patient"
export function activityText(e: AuditEntry): string {
  let detail: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(e.detail);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) detail = parsed as Record<string, unknown>;
  } catch {
    // A detail that is not an object adds nothing to the line.
  }
  const parts = [ACTION_TEXT[e.action] ?? e.action];
  if (e.entity === 'samples' && e.entity_label) parts.push(e.entity_label);
  if (typeof detail.test === 'string') parts.push(detail.test);
  if (typeof detail.lab === 'string') parts.push(`to ${detail.lab}`);
  if (e.action === 'billing.discount') {
    const from = money(detail.from);
    const to = money(detail.to);
    if (from && to) parts.push(`${from} → ${to}`);
  } else if (e.action.startsWith('billing.') && money(detail.amount)) {
    parts.push(money(detail.amount)!);
  }
  if (Array.isArray(detail.fields) && detail.fields.length > 0) parts.push(detail.fields.join(', '));
  if (typeof detail.reason === 'string' && detail.reason !== '') parts.push(detail.reason);
  return parts.join(' · ');
}
