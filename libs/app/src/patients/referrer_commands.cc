#include "dv/app/patients/referrer_commands.h"

#include "dv/app/auth/session_check.h"
#include "dv/app/patients/referrer_store.h"
#include "dv/core/unicode.h"
#include "dv/domain/orders/day_range.h"
#include "dv/domain/patients/phone.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::patients {

Result<std::vector<Referrer>> list_referrers(app::AppCore& app, std::string_view token) {
  const auth::Actor actor = DV_TRY(auth::current_session(app, token));
  std::vector<Referrer> list;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    list = DV_TRY(load_referrers(g));
  }
  if (!auth::is_admin(actor)) {
    for (auto& r : list) r.phone.clear();
  }
  return list;
}

Result<Uuid> save_referrer(app::AppCore& app, std::string_view token, const std::optional<RowKey>& key,
                           std::string_view name, std::string_view phone, bool active) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::patients_write));
  const std::string trimmed(trim(name));
  if (trimmed.empty()) return std::unexpected(ApiError::validation("Doctor name is required"));
  // Checked for every caller, even when an edit below keeps the stored phone.
  std::string normalized = DV_TRY(normalize_phone(phone));

  auto g = DV_TRY(storage::lock_database(app.db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  if (key && !auth::is_admin(actor)) normalized = DV_TRY(load_referrer_phone(g, key->id));
  const Uuid id = DV_TRY(write_referrer(g, actor.writer, key, trimmed, normalized, active));
  DV_TRY(storage::append_audit(g, actor.user_id, "catalog.referrer_save",
                               storage::AuditEntity{storage::Table::referrers, id}, json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return id;
}

Result<std::vector<ReferrerStats>, StoreError> query_referrer_stats(storage::DatabaseGuard& g, std::int64_t from_ms,
                                                                    std::int64_t to_ms) {
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT o.referrer_id, count(*), coalesce(sum(i.grand_total), 0), max(o.ordered_at) "
      "FROM orders o LEFT JOIN invoices i ON i.order_id = o.id AND i.deleted_at IS NULL "
      "WHERE o.deleted_at IS NULL AND o.status <> 'cancelled' AND o.ordered_at >= ?1 AND o.ordered_at < ?2 "
      "GROUP BY o.referrer_id"));
  DV_TRY(st.bind_all(from_ms, to_ms));
  std::vector<ReferrerStats> out;
  while (DV_TRY(st.step())) {
    ReferrerStats s;
    if (!st.is_null(0)) {
      auto id = Uuid::parse(DV_TRY(st.get_text(0)));
      if (!id) return std::unexpected(DomainError::invalid_id());
      s.referrer_id = *id;
    }
    s.orders = DV_TRY(st.get_int(1));
    s.billed = DV_TRY(st.get_int(2));
    s.last_order_at = DV_TRY(st.get_int(3));
    out.push_back(s);
  }
  return out;
}

Result<std::vector<ReferrerStats>> referrer_stats(app::AppCore& app, std::string_view token, std::string_view day,
                                                  std::uint32_t days) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::reports_finance));
  const orders::DayRange range = DV_TRY(orders::parse_day_range(day, orders::clamp_day_count(days)));
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(query_referrer_stats(g, range.from_ms, range.to_ms));
}

}  // namespace dv::patients
