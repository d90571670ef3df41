#include "dv/app/orders/board.h"

#include <limits>

#include "dv/app/auth/session_check.h"
#include "dv/app/orders/order_list.h"
#include "dv/domain/orders/day_range.h"
#include "dv/domain/orders/overdue.h"

namespace dv::orders {
namespace {

Result<DayRange> clamped_range(std::string_view day, std::uint32_t days) {
  return parse_day_range(day, clamp_day_count(days));
}

void write_rows(json::Writer& w, std::string_view key, const std::vector<OrderRow>& rows) {
  w.key(key).begin_array();
  for (const auto& r : rows) write_json(w, r);
  w.end_array();
}

}  // namespace

void write_json(json::Writer& w, const Board& b) {
  w.begin_object();
  write_rows(w, "queue", b.queue);
  write_rows(w, "testing", b.testing);
  write_rows(w, "completed", b.completed);
  write_rows(w, "collected", b.collected);
  w.key("overdue_ids").begin_array();
  for (const auto& id : b.overdue_ids) w.string(id.to_string());
  w.end_array();
  w.end_object();
}

Result<Board> run_board(app::AppCore& app, std::string_view token, std::string_view day, std::uint32_t days,
                        std::string_view q, bool include_earlier) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  const DayRange span = DV_TRY(clamped_range(day, days));
  const std::int64_t from = include_earlier ? 0 : span.from_ms;
  const std::int64_t to = include_earlier ? std::numeric_limits<std::int64_t>::max() : span.to_ms;

  auto list = [&](std::vector<OrderStatus> statuses, DeliveredFilter delivered) {
    return OrderListQuery{.q = std::string(q),
                          .statuses = std::move(statuses),
                          .from_ms = from,
                          .to_ms = to,
                          .limit = kBoardListLimit,
                          .delivered = delivered,
                          .time_column = TimeColumn::ordered_at,
                          .by_status_index = include_earlier};
  };
  OrderListQuery queue = list({OrderStatus::queue}, DeliveredFilter::any);
  OrderListQuery testing = list({OrderStatus::testing, OrderStatus::awaiting_verification}, DeliveredFilter::any);
  OrderListQuery completed = list({OrderStatus::completed}, DeliveredFilter::not_delivered);
  // Unbounded, the completed ones would be most of all orders: found by time.
  completed.by_status_index = false;
  OrderListQuery collected{.q = std::string(q),
                           .statuses = {OrderStatus::completed},
                           .from_ms = span.from_ms,
                           .to_ms = span.to_ms,
                           .limit = kBoardListLimit,
                           .delivered = DeliveredFilter::delivered,
                           .time_column = TimeColumn::delivered_at};

  Board b;
  auto g = DV_TRY(storage::lock_database(app.db));
  b.queue = DV_TRY(list_order_rows(g, queue));
  b.testing = DV_TRY(list_order_rows(g, testing));
  b.completed = DV_TRY(list_order_rows(g, completed));
  b.collected = DV_TRY(list_order_rows(g, collected));
  b.overdue_ids = collect_overdue_ids(b.testing, app.clock.now_ms());
  return b;
}

namespace {

OrderListQuery history_query(const DayRange& span, std::string_view q, std::optional<OrderStatus> status) {
  OrderListQuery query{.q = std::string(q),
                       .statuses = {},
                       .from_ms = span.from_ms,
                       .to_ms = span.to_ms,
                       .limit = kOrderHistoryLimit,
                       .delivered = DeliveredFilter::any,
                       .time_column = TimeColumn::ordered_at};
  if (status) query.statuses.push_back(*status);
  return query;
}

}  // namespace

Result<std::vector<OrderRow>> list_orders_in_range(app::AppCore& app, std::string_view token, std::string_view day,
                                                   std::uint32_t days, std::string_view q,
                                                   std::optional<OrderStatus> status) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  const DayRange span = DV_TRY(clamped_range(day, days));
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(list_order_rows(g, history_query(span, q, status)));
}

Result<std::vector<OrderRow>> list_orders_in_range_from_snapshot(app::AppCore& app, std::string_view token,
                                                                 std::string_view day, std::uint32_t days,
                                                                 std::string_view q) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  const DayRange span = DV_TRY(clamped_range(day, days));
  const OrderListQuery query = history_query(span, q, std::nullopt);
  return app.snapshots.with_snapshot(
      [&](db::Connection& conn) -> Result<std::vector<OrderRow>> { return DV_TRY(list_order_rows(conn, query)); });
}

}  // namespace dv::orders
