#include "dv/domain/billing/collection.h"

#include "dv/domain/billing/bill.h"

namespace dv::billing {
namespace {

void write_collection_daily(json::Writer& w, const std::vector<LabelValues>& daily) {
  w.key("daily").begin_array();
  for (const auto& d : daily) {
    w.begin_object().member("day", d.label).member("collected", d.value1).member("billed", d.value2).end_object();
  }
  w.end_array();
}

void write_collection_by_staff(json::Writer& w, const std::vector<LabelValues>& staff) {
  w.key("by_staff").begin_array();
  for (const auto& s : staff) {
    w.begin_object().member("name", s.label).member("collected", s.value1).member("count", s.value2).end_object();
  }
  w.end_array();
}

void write_entry(json::Writer& w, const CollectionEntry& e) {
  w.begin_object();
  w.member("at", e.at);
  w.member("kind", e.kind);
  w.member("amount", e.amount);
  w.member("mode", e.mode);
  w.member("reference", e.reference);
  w.member("reason", e.reason);
  w.member("bill_no", e.bill_no);
  w.member("order_id", e.order_id.to_string());
  w.member("patient_name", e.patient_name);
  w.member("by_name", e.by_name);
  w.end_object();
}

void write_due(json::Writer& w, const DueEntry& d) {
  w.begin_object();
  w.member("order_id", d.order_id.to_string());
  w.member("bill_no", d.bill_no);
  w.member("issued_at", d.issued_at);
  w.member("patient_name", d.patient_name);
  w.member("phone", d.phone);
  w.member("total", d.total);
  w.member("due", d.due);
  w.end_object();
}

}  // namespace

Result<std::int64_t, DomainError> net_of_modes(const std::vector<ModeTotal>& by_mode) {
  std::int64_t net = 0;
  for (const auto& m : by_mode) net = DV_TRY(sub_money(DV_TRY(add_money(net, m.payments)), m.refunds));
  return net;
}

Result<std::int64_t, DomainError> refunds_of_modes(const std::vector<ModeTotal>& by_mode) {
  std::int64_t sum = 0;
  for (const auto& m : by_mode) sum = DV_TRY(add_money(sum, m.refunds));
  return sum;
}

void write_json(json::Writer& w, const CollectionSummary& s) {
  w.begin_object();
  w.key("by_mode").begin_array();
  for (const auto& m : s.by_mode) {
    w.begin_object()
        .member("mode", m.mode)
        .member("payments", m.payments)
        .member("refunds", m.refunds)
        .member("count", m.count)
        .end_object();
  }
  w.end_array();
  w.member("net", s.net);
  w.member("billed", s.billed);
  w.member("discount", s.discount);
  w.member("invoices", s.invoices);
  w.end_object();
}

void write_json(json::Writer& w, const CollectionDetail& d) {
  w.begin_object();
  w.key("summary");
  write_json(w, d.summary);
  w.member("refunds", d.refunds);
  w.member("outstanding", d.outstanding);
  w.key("transactions").begin_array();
  for (const auto& e : d.transactions) write_entry(w, e);
  w.end_array();
  w.key("dues").begin_array();
  for (const auto& due : d.dues) write_due(w, due);
  w.end_array();
  write_collection_daily(w, d.daily);
  write_collection_by_staff(w, d.by_staff);
  w.end_object();
}

}  // namespace dv::billing
