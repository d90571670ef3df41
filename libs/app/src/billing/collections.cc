/*
 * Answers the collection report for a span of days, as a summary or in full detail. The run_ entry
 * points turn a session token into an actor by requiring the finance reports permission, then call
 * the actor versions, which check no permission themselves. Those turn the day and the clamped day
 * count into a millisecond range. The summary is read under the database lock, the detail through
 * a snapshot connection.
 */
#include "dv/app/billing/collections.h"

#include <utility>

#include "dv/app/auth/session_check.h"
#include "dv/app/billing/billing_commands.h"
#include "dv/domain/orders/day_range.h"
#include "dv/storage/database_lock.h"
#include "collection_sql.h"

namespace dv::billing {
namespace {

Result<db::Statement, StoreError> bind_day_range(db::Connection& c, const std::string& sql, std::int64_t start,
                                                 std::int64_t end) {
  auto st = DV_TRY(c.prepare_cached(sql));
  DV_TRY(st.bind_all(start, end));
  return st;
}

}  // namespace

Result<CollectionSummary, StoreError> query_collection_summary(db::Connection& c, std::int64_t start,
                                                               std::int64_t end) {
  CollectionSummary s;
  {
    auto st = DV_TRY(bind_day_range(c, sql::by_mode(), start, end));
    s.by_mode = DV_TRY(storage::read_rows<ModeTotal>(st));
  }
  // Net is worked out from the mode rows just read, so it cannot disagree with the breakdown
  // returned beside it.
  s.net = DV_TRY(net_of_modes(s.by_mode));
  auto st = DV_TRY(bind_day_range(c, sql::billed(), start, end));
  // An aggregate without GROUP BY gives one row even for an empty span, with its sums coalesced to
  // 0. These figures leave out cancelled orders' bills, while the mode rows above still count
  // payments made on such orders.
  if (auto sums = DV_TRY(storage::read_row<sql::BilledSums>(st))) {
    s.billed = sums->billed;
    s.discount = sums->discount;
    s.invoices = sums->invoices;
  }
  return s;
}

Result<CollectionSummary> collection(app::AppCore& app, const auth::Actor&, std::string day, std::uint32_t days) {
  const orders::DayRange range = DV_TRY(orders::parse_day_range(day, orders::clamp_day_count(days)));
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(query_collection_summary(g.conn(), range.from_ms, range.to_ms));
}

Result<CollectionDetail> collection_detail(app::AppCore& app, const auth::Actor&, std::string day,
                                           std::uint32_t days) {
  const orders::DayRange range = DV_TRY(orders::parse_day_range(day, orders::clamp_day_count(days)));
  // On the read-only snapshot connection: one consistent view for all the
  // reads, without holding the database lock while the counter takes money.
  return DV_TRY(app.snapshots.with_snapshot(
      [&](db::Connection& c) { return query_collection_detail(c, range.from_ms, range.to_ms); }));
}

Result<CollectionSummary> run_collection(app::AppCore& app, std::string_view token, std::string_view day,
                                         std::uint32_t days) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_finance));
  return collection(app, actor, std::string(day), days);
}

Result<CollectionDetail> run_collection_detail(app::AppCore& app, std::string_view token, std::string_view day,
                                               std::uint32_t days) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_finance));
  return collection_detail(app, actor, std::string(day), days);
}

}  // namespace dv::billing
