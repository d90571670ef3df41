#include "dv/domain/patients/referrer.h"

namespace dv::patients {
namespace {

template <class T>
void write_list(json::Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& item : list) write_json(w, item);
  w.end_array();
}

}  // namespace

void write_json(json::Writer& w, const Referrer& r) {
  w.begin_object();
  w.member("id", r.id.to_string());
  w.member("version", r.version);
  w.member("name", r.name);
  w.member("phone", r.phone);
  w.member("active", r.active);
  w.end_object();
}

void write_json(json::Writer& w, const std::vector<Referrer>& list) { write_list(w, list); }

void write_json(json::Writer& w, const ReferrerStats& s) {
  w.begin_object();
  w.key("referrer_id");
  if (s.referrer_id) w.string(s.referrer_id->to_string()); else w.null();
  w.member("orders", s.orders);
  w.member("billed", s.billed);
  w.member("last_order_at", s.last_order_at);
  w.end_object();
}

void write_json(json::Writer& w, const std::vector<ReferrerStats>& list) { write_list(w, list); }

}  // namespace dv::patients
