#include "dv/app/audit/audit_reading.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/orders/load_order.h"

namespace dv::audit {

void write_json(json::Writer& w, const AuditEntry& e) {
  w.begin_object();
  w.member("seq", e.seq);
  w.member("at", e.at);
  w.member("user_name", e.user_name);
  w.member("action", e.action);
  w.member("entity", e.entity);
  w.member("entity_id", e.entity_id);
  w.member("detail", e.detail);
  w.member("entity_label", e.entity_label);
  w.member("order_id", e.order_id);
  w.end_object();
}

void write_json(json::Writer& w, const AuditEntries& list) {
  w.begin_array();
  for (const auto& e : list.entries) write_json(w, e);
  w.end_array();
}

void write_json(json::Writer& w, const AuditPage& page) {
  w.begin_object();
  w.key("rows");
  write_json(w, AuditEntries{page.rows});
  w.member("has_more", page.has_more);
  w.end_object();
}

void write_json(json::Writer& w, const AuditPeople& list) {
  w.begin_array();
  for (const auto& p : list.people) {
    w.begin_object();
    w.member("user_id", p.user_id);
    w.member("name", p.name);
    w.member("former", p.former);
    w.end_object();
  }
  w.end_array();
}

Result<AuditPage> audit_search(app::AppCore& app, std::string_view token, const AuditQuery& query) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::audit_read));
  DV_TRY(check_audit_query(query));
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(search_audit(g, query));
}

Result<AuditPeople> audit_people(app::AppCore& app, std::string_view token) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::audit_read));
  auto g = DV_TRY(storage::lock_database(app.db));
  return AuditPeople{DV_TRY(list_audit_people(g))};
}

Result<AuditEntries> order_activity(app::AppCore& app, std::string_view token, const Uuid& order_id) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::audit_read));
  auto g = DV_TRY(storage::lock_database(app.db));
  const orders::Order order = DV_TRY(orders::load_order(g, order_id));
  return AuditEntries{DV_TRY(load_order_activity(g, order.id, order.patient_id))};
}

}  // namespace dv::audit
