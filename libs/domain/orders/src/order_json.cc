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

void write_order(json::Writer& w, const Order& o) { record::write_json(w, o); }

void write_order_line(json::Writer& w, const OrderLine& l) { record::write_json(w, l); }

void write_sample(json::Writer& w, const Sample& s) { record::write_json(w, s); }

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
