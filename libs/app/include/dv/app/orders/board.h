#pragma once
// The lab board (four lists of orders and the overdue ones) and the order
// history of a span of days.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/orders/order_list.h"
#include "dv/domain/orders/day_range.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/domain/orders/order_row.h"
#include "dv/domain/orders/order_status.h"

namespace dv::orders {

inline constexpr std::int64_t kBoardListLimit = 500;
inline constexpr std::int64_t kOrderHistoryLimit = 2000;

struct Board {
  std::vector<OrderRow> queue;
  std::vector<OrderRow> testing;    // testing and awaiting verification
  std::vector<OrderRow> completed;  // not handed over yet
  std::vector<OrderRow> collected;  // handed over during the span
  std::vector<Uuid> overdue_ids;
};

constexpr auto declare_record(record::Of<Board>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<Board>("Board", field<List<Record<OrderRow>>>("queue", &Board::queue),
                              field<List<Record<OrderRow>>>("testing", &Board::testing),
                              field<List<Record<OrderRow>>>("completed", &Board::completed),
                              field<List<Record<OrderRow>>>("collected", &Board::collected),
                              field<List<Id>>("overdue_ids", &Board::overdue_ids));
}

// The board's four reads for a span: the first three bounded by the span or,
// with include_earlier, by nothing; collected by the span's handover times.
struct BoardQueries {
  OrderListQuery queue, testing, completed, collected;
};
BoardQueries board_queries(const DayRange& span, std::string_view q, bool include_earlier);

// The four lists in turn on one connection, and the overdue ids at `now`.
Result<Board, StoreError> read_board(db::Connection& c, const BoardQueries& queries, std::int64_t now);

// The history's read: orders booked in the span, of the status when given,
// newest first, at most kOrderHistoryLimit.
OrderListQuery history_query(const DayRange& span, std::string_view q, std::optional<OrderStatus> status);

// The `days` days ending on `day` (count clamped to 1..366). The first three
// lists hold the orders booked in the span, or at any time with
// include_earlier; collected holds the reports handed over in the span.
// All four come from one hold of the database lock.
Result<Board> run_board(app::AppCore& app, std::string_view token, std::string_view day, std::uint32_t days,
                        std::string_view q, bool include_earlier);

// The orders booked in the span, newest first, at most 2000; with a status
// only those (so cancelled orders only when asked for or with no status).
// Read in one snapshot, without the database lock: the History and the
// orders CSV ask for up to a year at a time.
Result<std::vector<OrderRow>> list_orders_in_range(app::AppCore& app, std::string_view token, std::string_view day,
                                                   std::uint32_t days, std::string_view q,
                                                   std::optional<OrderStatus> status);

// The board and list_orders commands' bodies, behind patients_read in their
// rows.
Result<Board> board(app::AppCore& app, const auth::Actor& actor, std::string day, std::uint32_t days, std::string q,
                    bool include_earlier);
Result<std::vector<OrderRow>> list_orders(app::AppCore& app, const auth::Actor& actor, std::string day,
                                          std::uint32_t days, std::string q, std::optional<OrderStatus> status);

}  // namespace dv::orders
