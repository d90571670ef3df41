/*
 * Answers requests for the audit log and writes the answers as JSON arrays. An overload that takes
 * a token first demands the audit_read permission, then passes the actor to its partner, which
 * takes the database lock and reads. The partners do not look at the actor, so whoever calls one
 * directly must have made the permission check already.
 */
#include "dv/app/audit/audit_reading.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/orders/load_order.h"

namespace dv::audit {

void write_json(json::Writer& w, const AuditEntries& list) {
  w.begin_array();
  for (const auto& e : list.entries) write_json(w, e);
  w.end_array();
}

void write_json(json::Writer& w, const AuditPeople& list) {
  w.begin_array();
  for (const auto& p : list.people) write_json(w, p);
  w.end_array();
}

Result<AuditPage> audit_search(app::AppCore& app, const auth::Actor&, AuditQuery query) {
  // Checked before the lock is taken, so a bad filter is refused without waiting for the database.
  // search_audit would only clamp a wrong page size; here it becomes an error.
  DV_TRY(check_audit_query(query));
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(search_audit(g, query));
}

Result<std::vector<AuditPerson>> audit_people(app::AppCore& app, const auth::Actor&) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(list_audit_people(g));
}

Result<AuditPage> audit_search(app::AppCore& app, std::string_view token, const AuditQuery& query) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::audit_read));
  return audit_search(app, actor, query);
}

Result<AuditPeople> audit_people(app::AppCore& app, std::string_view token) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::audit_read));
  return AuditPeople{DV_TRY(audit_people(app, actor))};
}

Result<AuditEntries> order_activity(app::AppCore& app, std::string_view token, const Uuid& order_id) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::audit_read));
  return AuditEntries{DV_TRY(order_activity(app, actor, order_id))};
}

Result<std::vector<AuditEntry>> order_activity(app::AppCore& app, const auth::Actor&, Uuid order_id) {
  auto g = DV_TRY(storage::lock_database(app.db));
  // The order is loaded for its patient_id: corrections to the patient's record count as activity
  // of the order too.
  const orders::Order order = DV_TRY(orders::load_order(g, order_id));
  return DV_TRY(load_order_activity(g, order.id, order.patient_id));
}

}  // namespace dv::audit
