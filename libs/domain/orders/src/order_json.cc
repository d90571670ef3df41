#include "dv/domain/orders/order_json.h"

namespace dv::orders {

void write_id(json::Writer& w, std::string_view key, const std::optional<Uuid>& id) {
  w.key(key);
  if (id) {
    w.string(id->to_string());
  } else {
    w.null();
  }
}

void write_order(json::Writer& w, const Order& o) {
  w.begin_object();
  w.member("id", o.id.to_string());
  w.member("version", o.version);
  w.member("order_no", o.order_no);
  w.member("patient_id", o.patient_id.to_string());
  write_id(w, "referrer_id", o.referrer_id);
  w.member("ordered_at", o.ordered_at);
  w.member("status", order_status_name(o.status));
  w.member("testing_started_at", o.testing_started_at);
  w.member("completed_at", o.completed_at);
  w.member("delivered_at", o.delivered_at);
  w.member("cancel_reason", o.cancel_reason);
  w.member("notes", o.notes);
  w.member("technician_note", o.technician_note);
  write_id(w, "tested_by", o.tested_by);
  write_id(w, "verified_by", o.verified_by);
  w.member("verified_at", o.verified_at);
  w.member("report_version", o.report_version);
  w.member("handover_due", o.handover_due);
  w.member("handover_note", o.handover_note);
  w.member("department", o.department);
  w.end_object();
}

void write_order_line(json::Writer& w, const OrderLine& l) {
  w.begin_object();
  w.member("id", l.id.to_string());
  w.member("kind", l.kind);
  w.member("ref_id", l.ref_id.to_string());
  w.member("description", l.description);
  w.member("price", l.price);
  w.member("gst_rate_bp", l.gst_rate_bp);
  w.end_object();
}

void write_sample(json::Writer& w, const Sample& s) {
  w.begin_object();
  w.member("id", s.id.to_string());
  w.member("version", s.version);
  w.member("sample_no", s.sample_no);
  w.member("sample_type", s.sample_type);
  w.member("status", s.status);
  w.member("collected_at", s.collected_at);
  w.member("reject_reason", s.reject_reason);
  w.end_object();
}

void write_order_test_members(json::Writer& w, const OrderTest& t) {
  w.member("id", t.id.to_string());
  w.member("version", t.version);
  w.member("line_id", t.line_id.to_string());
  w.member("line_kind", t.line_kind);
  w.member("line_description", t.line_description);
  w.member("test_id", t.test_id.to_string());
  w.member("test_code", t.test_code);
  w.member("test_name", t.test_name);
  w.member("category", t.category);
  w.member("method", t.method);
  w.member("tat_minutes", t.tat_minutes);
  write_id(w, "sample_id", t.sample_id);
  w.member("position", t.position);
  w.member("skipped", t.skipped);
  w.member("skip_reason", t.skip_reason);
  w.member("outsourced_to", t.outsourced_to);
  w.member("outsourced_at", t.outsourced_at);
  w.member("external_received_at", t.external_received_at);
  w.member("comment", t.comment);
  w.member("cancelled_at", t.cancelled_at);
  write_id(w, "cancelled_by", t.cancelled_by);
  w.member("cancel_reason", t.cancel_reason);
}

}  // namespace dv::orders
