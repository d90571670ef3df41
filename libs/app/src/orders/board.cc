/*
 * Builds the order board and the order history from list queries over a span of days. The entry
 * points that take a token check the permission and pass on to overloads that take an actor; those
 * turn the day and the day count into a range, build the queries and run them on a snapshot
 * connection. Building the queries is kept apart from running them, so board_queries and
 * history_query touch no database.
 */
#include "dv/app/orders/board.h"

#include <limits>

#include "dv/app/auth/session_check.h"
#include "dv/app/orders/order_list.h"
#include "dv/domain/orders/day_range.h"
#include "dv/domain/orders/overdue.h"

namespace dv::orders {
namespace {

// The day count is clamped before parsing, so an excessive count is cut down; a bad day text still
// comes back as an error.
Result<DayRange> clamped_range(std::string_view day, std::uint32_t days) {
  return parse_day_range(day, clamp_day_count(days));
}

}  // namespace

BoardQueries board_queries(const DayRange& span, std::string_view q, bool include_earlier) {
  // With earlier orders included, the span gives way to 0 up to the largest 64-bit time, in effect
  // no bound.
  const std::int64_t from = include_earlier ? 0 : span.from_ms;
  const std::int64_t to = include_earlier ? std::numeric_limits<std::int64_t>::max() : span.to_ms;

  // Shared shape of the three lists that go by order time. The status index is asked for just when
  // the time range is open, since time then narrows nothing.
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
  // Orders awaiting verification share the testing column, so they also count for the overdue
  // check in read_board.
  OrderListQuery testing = list({OrderStatus::testing, OrderStatus::awaiting_verification}, DeliveredFilter::any);
  OrderListQuery completed = list({OrderStatus::completed}, DeliveredFilter::not_delivered);
  // Unbounded, the completed ones would be most of all orders: found by time.
  completed.by_status_index = false;
  // Goes by delivery time and keeps the chosen span even when earlier orders are included. An
  // order placed on Monday and delivered on Wednesday is in this list on Wednesday's board, not on
  // Monday's.
  OrderListQuery collected{.q = std::string(q),
                           .statuses = {OrderStatus::completed},
                           .from_ms = span.from_ms,
                           .to_ms = span.to_ms,
                           .limit = kBoardListLimit,
                           .delivered = DeliveredFilter::delivered,
                           .time_column = TimeColumn::delivered_at};

  return {std::move(queue), std::move(testing), std::move(completed), std::move(collected)};
}

// The four lists should be read on one connection so that they show the same state; board passes a
// snapshot connection.
Result<Board, StoreError> read_board(db::Connection& c, const BoardQueries& queries, std::int64_t now) {
  Board b;
  b.queue = DV_TRY(list_order_rows(c, queries.queue));
  b.testing = DV_TRY(list_order_rows(c, queries.testing));
  b.completed = DV_TRY(list_order_rows(c, queries.completed));
  b.collected = DV_TRY(list_order_rows(c, queries.collected));
  // Must follow the testing list, as it works from those rows. An order cut off by the list limit
  // is therefore not among the overdue ids.
  b.overdue_ids = collect_overdue_ids(b.testing, now);
  return b;
}

Result<Board> run_board(app::AppCore& app, std::string_view token, std::string_view day, std::uint32_t days,
                        std::string_view q, bool include_earlier) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  // The views are copied into strings because the overload takes its texts by value.
  return board(app, actor, std::string(day), days, std::string(q), include_earlier);
}

// The actor isn't used inside. The caller must have checked the permission before calling, as
// run_board does.
Result<Board> board(app::AppCore& app, const auth::Actor&, std::string day, std::uint32_t days, std::string q,
                    bool include_earlier) {
  const BoardQueries queries = board_queries(DV_TRY(clamped_range(day, days)), q, include_earlier);
  // Read on a snapshot connection, not under the database lock: the board
  // refreshes often on every desk, and while a backup or a restore fills the
  // disk its reads wait on I/O, which would stall the desks' writes behind it.
  return DV_TRY(app.snapshots.with_snapshot(
      [&](db::Connection& c) { return read_board(c, queries, app.clock.now_ms()); }));
}

OrderListQuery history_query(const DayRange& span, std::string_view q, std::optional<OrderStatus> status) {
  OrderListQuery query{.q = std::string(q),
                       .statuses = {},
                       .from_ms = span.from_ms,
                       .to_ms = span.to_ms,
                       .limit = kOrderHistoryLimit,
                       .delivered = DeliveredFilter::any,
                       .time_column = TimeColumn::ordered_at};
  // Without a status the list stays empty, and the query names no status to filter by.
  if (status) query.statuses.push_back(*status);
  return query;
}

Result<std::vector<OrderRow>> list_orders_in_range(app::AppCore& app, std::string_view token, std::string_view day,
                                                   std::uint32_t days, std::string_view q,
                                                   std::optional<OrderStatus> status) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::patients_read));
  return list_orders(app, actor, std::string(day), days, std::string(q), status);
}

// Like board, expects the permission to have been checked by the caller.
Result<std::vector<OrderRow>> list_orders(app::AppCore& app, const auth::Actor&, std::string day, std::uint32_t days,
                                          std::string q, std::optional<OrderStatus> status) {
  const OrderListQuery query = history_query(DV_TRY(clamped_range(day, days)), q, status);
  // A span of months is a long read: on the snapshot connection, so that
  // the desks' writes go on meanwhile.
  return DV_TRY(app.snapshots.with_snapshot([&](db::Connection& c) { return list_order_rows(c, query); }));
}

}  // namespace dv::orders
