#include "dv/app/billing/collections.h"

#include <utility>

#include "dv/app/analytics/block_sql.h"
#include "dv/app/auth/session_check.h"
#include "dv/domain/orders/day_range.h"
#include "dv/storage/database_lock.h"
#include "collection_sql.h"

namespace dv::billing {
namespace {

Result<db::Statement, StoreError> bind_day_range(db::Connection& c, const char* sql, std::int64_t start,
                                                 std::int64_t end) {
  auto st = DV_TRY(c.prepare_cached(sql));
  DV_TRY(st.bind_all(start, end));
  return st;
}

Result<std::vector<CollectionEntry>, StoreError> collect_entries(db::Statement& st) {
  std::vector<CollectionEntry> out;
  while (DV_TRY(st.step())) {
    CollectionEntry e;
    e.at = DV_TRY(st.get_int(0));
    e.kind = DV_TRY(st.get_text(1));
    e.amount = DV_TRY(st.get_int(2));
    e.mode = DV_TRY(st.get_text(3));
    e.reference = DV_TRY(st.get_text(4));
    e.reason = DV_TRY(st.get_text(5));
    e.bill_no = DV_TRY(st.get_text(6));
    e.order_id = DV_TRY(db::get_uuid(st, 7));
    e.patient_name = DV_TRY(st.get_text(8));
    e.by_name = DV_TRY(st.get_opt_text(9));
    out.push_back(std::move(e));
  }
  return out;
}

// The listed dues, and the total of every due of the span.
Result<std::pair<std::vector<DueEntry>, std::int64_t>, StoreError> collect_dues(db::Statement& st) {
  std::vector<DueEntry> out;
  std::int64_t outstanding = 0;
  while (DV_TRY(st.step())) {
    DueEntry d;
    d.order_id = DV_TRY(db::get_uuid(st, 0));
    d.bill_no = DV_TRY(st.get_text(1));
    d.issued_at = DV_TRY(st.get_int(2));
    d.patient_name = DV_TRY(st.get_text(3));
    d.phone = DV_TRY(st.get_text(4));
    d.total = DV_TRY(st.get_int(5));
    d.due = DV_TRY(st.get_int(6));
    outstanding = DV_TRY(st.get_int(7));
    out.push_back(std::move(d));
  }
  return std::pair{std::move(out), outstanding};
}

}  // namespace

Result<CollectionSummary, StoreError> query_collection_summary(db::Connection& c, std::int64_t start,
                                                               std::int64_t end) {
  CollectionSummary s;
  {
    auto st = DV_TRY(bind_day_range(c, sql::kByMode, start, end));
    while (DV_TRY(st.step())) {
      ModeTotal m;
      m.mode = DV_TRY(st.get_text(0));
      m.payments = DV_TRY(st.get_int(1));
      m.refunds = DV_TRY(st.get_int(2));
      m.count = DV_TRY(st.get_int(3));
      s.by_mode.push_back(std::move(m));
    }
  }
  s.net = DV_TRY(net_of_modes(s.by_mode));
  auto st = DV_TRY(bind_day_range(c, sql::kBilled, start, end));
  if (DV_TRY(st.step())) {
    s.billed = DV_TRY(st.get_int(0));
    s.discount = DV_TRY(st.get_int(1));
    s.invoices = DV_TRY(st.get_int(2));
  }
  return s;
}

Result<CollectionDetail, StoreError> query_collection_detail(db::Connection& c, std::int64_t start,
                                                             std::int64_t end) {
  CollectionDetail d;
  d.summary = DV_TRY(query_collection_summary(c, start, end));
  d.refunds = DV_TRY(refunds_of_modes(d.summary.by_mode));
  {
    auto st = DV_TRY(bind_day_range(c, sql::kTransactions, start, end));
    d.transactions = DV_TRY(collect_entries(st));
  }
  {
    auto st = DV_TRY(bind_day_range(c, sql::kDues, start, end));
    auto [dues, outstanding] = DV_TRY(collect_dues(st));
    d.dues = std::move(dues);
    d.outstanding = outstanding;
  }
  {
    auto st = DV_TRY(bind_day_range(c, sql::kDaily, start, end));
    d.daily = DV_TRY(analytics::map_label_values(st));
  }
  auto st = DV_TRY(bind_day_range(c, sql::kByStaff, start, end));
  d.by_staff = DV_TRY(analytics::map_label_values(st));
  return d;
}

Result<CollectionSummary> run_collection(app::AppCore& app, std::string_view token, std::string_view day,
                                         std::uint32_t days) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::reports_finance));
  const orders::DayRange range = DV_TRY(orders::parse_day_range(day, orders::clamp_day_count(days)));
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(query_collection_summary(g.conn(), range.from_ms, range.to_ms));
}

Result<CollectionDetail> run_collection_detail(app::AppCore& app, std::string_view token, std::string_view day,
                                               std::uint32_t days) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::reports_finance));
  const orders::DayRange range = DV_TRY(orders::parse_day_range(day, orders::clamp_day_count(days)));
  // On the read-only snapshot connection: one consistent view for all the
  // reads, without holding the database lock while the counter takes money.
  return DV_TRY(app.snapshots.with_snapshot(
      [&](db::Connection& c) { return query_collection_detail(c, range.from_ms, range.to_ms); }));
}

}  // namespace dv::billing
