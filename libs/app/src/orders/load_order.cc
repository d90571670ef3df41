#include "dv/app/orders/load_order.h"

namespace dv::orders {

Result<Order, StoreError> load_order(storage::DatabaseGuard& g, const Uuid& id) {
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT id, version, order_no, patient_id, referrer_id, ordered_at, status, testing_started_at, "
      "completed_at, delivered_at, cancel_reason, notes, technician_note, tested_by, verified_by, verified_at, "
      "report_version, handover_due, handover_note, department "
      "FROM orders WHERE id = ?1 AND deleted_at IS NULL"));
  DV_TRY(st.bind(1, id));
  if (!DV_TRY(st.step())) return std::unexpected(StoreError::not_found("order"));
  Order o;
  o.id = DV_TRY(db::get_uuid(st, 0));
  o.version = DV_TRY(st.get_int(1));
  o.order_no = DV_TRY(st.get_text(2));
  o.patient_id = DV_TRY(db::get_uuid(st, 3));
  o.referrer_id = DV_TRY(db::get_opt_uuid(st, 4));
  o.ordered_at = DV_TRY(st.get_int(5));
  auto status = parse_order_status(DV_TRY(st.get_text(6)));
  if (!status)
    return std::unexpected(StoreError::sqlite("Conversion error from type Text at index: 6, " + status.error()));
  o.status = *status;
  o.testing_started_at = DV_TRY(st.get_opt_int(7));
  o.completed_at = DV_TRY(st.get_opt_int(8));
  o.delivered_at = DV_TRY(st.get_opt_int(9));
  o.cancel_reason = DV_TRY(st.get_opt_text(10));
  o.notes = DV_TRY(st.get_text(11));
  o.technician_note = DV_TRY(st.get_text(12));
  o.tested_by = DV_TRY(db::get_opt_uuid(st, 13));
  o.verified_by = DV_TRY(db::get_opt_uuid(st, 14));
  o.verified_at = DV_TRY(st.get_opt_int(15));
  o.report_version = DV_TRY(st.get_int(16));
  o.handover_due = DV_TRY(st.get_opt_int(17));
  o.handover_note = DV_TRY(st.get_opt_text(18));
  o.department = DV_TRY(st.get_text(19));
  return o;
}

}  // namespace dv::orders
