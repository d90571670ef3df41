#include "dv/domain/orders/order_row.h"

namespace dv::orders {

void write_json(json::Writer& w, const OrderRow& r) {
  w.begin_object();
  w.member("id", r.id.to_string());
  w.member("version", r.version);
  w.member("order_no", r.order_no);
  w.member("ordered_at", r.ordered_at);
  w.member("status", order_status_name(r.status));
  w.member("testing_started_at", r.testing_started_at);
  w.member("delivered_at", r.delivered_at);
  w.member("patient_id", r.patient_id.to_string());
  w.member("patient_name", r.patient_name);
  w.member("patient_no", r.patient_no);
  w.member("sex", sex_text(r.sex));
  w.member("age_days", r.age_days);
  w.member("phone", r.phone);
  w.member("whatsapp", r.whatsapp);
  w.member("referrer_name", r.referrer_name);
  w.member("tests", r.tests);
  w.member("outsourced", r.outsourced);
  w.member("max_tat_minutes", r.max_tat_minutes);
  w.member("has_critical", r.has_critical);
  w.member("grand_total", r.grand_total);
  w.member("due", r.due);
  w.member("handover_note", r.handover_note);
  w.end_object();
}

void write_json(json::Writer& w, const std::vector<OrderRow>& rows) {
  w.begin_array();
  for (const auto& r : rows) write_json(w, r);
  w.end_array();
}

}  // namespace dv::orders
