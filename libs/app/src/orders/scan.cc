#include "dv/app/orders/scan.h"

#include "dv/app/auth/session_check.h"
#include "dv/core/json/writer.h"
#include "dv/core/unicode.h"

namespace dv::orders {

Result<std::vector<Uuid>, StoreError> find_scanned_orders(storage::DatabaseGuard& g, std::string_view code) {
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT o.id, o.status = 'cancelled' FROM orders o "
      "WHERE o.deleted_at IS NULL AND (o.order_no = ?1 "
      "OR o.id IN (SELECT s.order_id FROM samples s WHERE s.sample_no = ?1 AND s.deleted_at IS NULL)) "
      "ORDER BY o.ordered_at DESC LIMIT 5"));
  DV_TRY(st.bind(1, code));
  std::vector<Uuid> live, cancelled;
  while (DV_TRY(st.step())) {
    Uuid id = DV_TRY(db::get_uuid(st, 0));
    (DV_TRY(st.get_int(1)) ? cancelled : live).push_back(id);
  }
  if (!live.empty()) return live;
  return cancelled;
}

namespace {

Result<std::vector<Uuid>> scanned_orders(app::AppCore& app, std::string_view code) {
  auto g = DV_TRY(storage::lock_database(app.db));
  std::string upper = to_upper(trim(code));
  if (upper.empty()) return std::vector<Uuid>{};
  return DV_TRY(find_scanned_orders(g, upper));
}

}  // namespace

Result<std::vector<Uuid>> resolve_scan(app::AppCore& app, std::string_view token, std::string_view code) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  return scanned_orders(app, code);
}

Result<json::JsonText> resolve_scan(app::AppCore& app, const auth::Actor&, std::string code) {
  const std::vector<Uuid> ids = DV_TRY(scanned_orders(app, code));
  json::Writer w;
  w.begin_array();
  for (const auto& id : ids) w.string(id.to_string());
  w.end_array();
  return json::JsonText{w.take()};
}

}  // namespace dv::orders
