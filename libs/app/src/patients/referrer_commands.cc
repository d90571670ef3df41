/*
 * Lists and saves referrers and totals their orders over a range of days. The token overloads
 * resolve the session to an actor and hand on to the actor overloads, which do the work under the
 * database lock. A save runs its checks first, then writes the row and its audit entry in one
 * transaction. Phones are visible to admins only, and the save path is built around that: what a
 * non-admin sends as a phone on an edit is never stored.
 */
#include "dv/app/patients/referrer_commands.h"

#include "dv/app/auth/session_check.h"
#include "dv/app/patients/referrer_store.h"
#include "dv/core/unicode.h"
#include "dv/domain/orders/day_range.h"
#include "dv/domain/patients/phone.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/transaction.h"

namespace dv::patients {
namespace {

// One group of the figures as the query counts it; the referrer's id is
// checked apart, so that a stored id that does not read answers "invalid id".
struct StatsRow {
  // Null for orders without a referrer; GROUP BY puts all of those into one group of their own.
  std::optional<std::string> referrer_id;
  std::int64_t orders = 0;
  std::int64_t billed = 0;
  std::int64_t last_order_at = 0;
};

constexpr auto declare_record(record::Of<StatsRow>) {
  using namespace record::fields;
  using namespace record::codec;
  // The select texts use the aliases o and i from the FROM clause of referrer_stats_sql, so the
  // two must change together. The coalesce turns the null sum of a group without invoices into 0.
  return record::table<StatsRow>(
      "StatsRow", field<Optional<Text>>("referrer_id", &StatsRow::referrer_id).selected_as("o.referrer_id"),
      integer("orders", &StatsRow::orders).selected_as("count(*)"),
      integer("billed", &StatsRow::billed).selected_as("coalesce(sum(i.grand_total), 0)"),
      integer("last_order_at", &StatsRow::last_order_at).selected_as("max(o.ordered_at)"));
}

}  // namespace

Result<std::vector<Referrer>> list_referrers(app::AppCore& app, const auth::Actor& actor) {
  std::vector<Referrer> list;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    list = DV_TRY(load_referrers(g));
  }
  // Blanked after the read, so the stored rows are untouched and a non-admin gets the same list
  // with empty phones.
  if (!auth::is_admin(actor)) {
    for (auto& r : list) r.phone.clear();
  }
  return list;
}

Result<std::vector<Referrer>> list_referrers(app::AppCore& app, std::string_view token) {
  const auth::Actor actor = DV_TRY(auth::current_session(app, token));
  return list_referrers(app, actor);
}

Result<Uuid> save_referrer(app::AppCore& app, const auth::Actor& actor, std::optional<RowKey> id, ReferrerInput input) {
  input.name = std::string(trim(input.name));
  if (input.name.empty()) return std::unexpected(ApiError::validation("Doctor name is required"));
  // Checked for every caller, even when an edit below keeps the stored phone.
  input.phone = DV_TRY(normalize_phone(input.phone));

  auto g = DV_TRY(storage::lock_database(app.db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  // A non-admin was shown an empty phone, so writing back what they sent would wipe the stored
  // one. The stored phone is read inside the transaction and takes its place; a new referrer has
  // no id yet and keeps the phone as typed.
  if (id && !auth::is_admin(actor)) input.phone = DV_TRY(load_referrer_phone(g, id->id));
  const Uuid saved = DV_TRY(write_referrer(g, actor.writer, id, input));
  DV_TRY(storage::append_audit(g, actor.user_id, "catalog.referrer_save",
                               storage::AuditEntity{storage::Table::referrers, saved}, json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return saved;
}

Result<Uuid> save_referrer(app::AppCore& app, std::string_view token, const std::optional<RowKey>& key,
                           const ReferrerInput& input) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::patients_write));
  return save_referrer(app, actor, key, input);
}

// The LEFT JOIN keeps orders that have no live invoice: two orders, one invoiced at 500 and one
// not invoiced, give orders 2 and billed 500. The range is half open, so an order placed exactly
// at ?2 belongs to the next range and is not counted twice across adjoining ones.
const std::string& referrer_stats_sql() {
  static const std::string sql =
      "SELECT " + storage::select_list<StatsRow>() +
      " FROM orders o LEFT JOIN invoices i ON i.order_id = o.id AND i.deleted_at IS NULL "
      "WHERE o.deleted_at IS NULL AND o.status <> 'cancelled' AND o.ordered_at >= ?1 AND o.ordered_at < ?2 "
      "GROUP BY o.referrer_id";
  return sql;
}

Result<std::vector<ReferrerStats>, StoreError> query_referrer_stats(storage::DatabaseGuard& g, std::int64_t from_ms,
                                                                    std::int64_t to_ms) {
  auto st = DV_TRY(g.conn().prepare_cached(referrer_stats_sql()));
  DV_TRY(st.bind_all(from_ms, to_ms));
  const auto reader = DV_TRY(storage::RowReader<StatsRow>::of(st));
  std::vector<ReferrerStats> out;
  while (DV_TRY(st.step())) {
    const StatsRow row = DV_TRY(reader.read(st));
    ReferrerStats s{std::nullopt, row.orders, row.billed, row.last_order_at};
    // A null id stays null and marks the group without a referrer, while a text that is not a
    // valid id fails the whole query rather than dropping its figures.
    if (row.referrer_id) {
      auto id = Uuid::parse(*row.referrer_id);
      if (!id) return std::unexpected(DomainError::invalid_id());
      s.referrer_id = *id;
    }
    out.push_back(s);
  }
  return out;
}

Result<std::vector<ReferrerStats>> referrer_stats(app::AppCore& app, const auth::Actor&, std::string day,
                                                  std::uint32_t days) {
  // The day count is clamped before the range is built, and a day that does not parse fails here,
  // before the database lock is taken.
  const orders::DayRange range = DV_TRY(orders::parse_day_range(day, orders::clamp_day_count(days)));
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(query_referrer_stats(g, range.from_ms, range.to_ms));
}

Result<std::vector<ReferrerStats>> referrer_stats(app::AppCore& app, std::string_view token, std::string_view day,
                                                  std::uint32_t days) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_finance));
  return referrer_stats(app, actor, std::string(day), days);
}

}  // namespace dv::patients
