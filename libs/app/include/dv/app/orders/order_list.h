#pragma once
// The one order-list read behind the lab board, the order history and the
// orders export: one statement from fixed text and the query's choices, the
// search text only ever bound as a parameter.
#include <cstdint>
#include <string>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/domain/orders/order_row.h"
#include "dv/domain/orders/order_status.h"
#include "dv/storage/database_lock.h"

namespace dv::orders {

enum class DeliveredFilter { not_delivered, delivered, any };
enum class TimeColumn { ordered_at, delivered_at };

struct OrderListQuery {
  std::string q;                        // search text as typed; trimmed here
  std::vector<OrderStatus> statuses;    // empty: every status
  std::int64_t from_ms = 0;             // time column >= from_ms
  std::int64_t to_ms = 0;               // time column < to_ms
  std::int64_t limit = 0;
  DeliveredFilter delivered = DeliveredFilter::any;
  TimeColumn time_column = TimeColumn::ordered_at;
  // Walk the orders by their status index rather than by time. Only for the
  // board's unbounded queue and testing lists: those statuses hold a day's
  // work, while a time span of all time would walk every order. Everywhere
  // else the status is kept out of the index choice, as without statistics
  // SQLite would otherwise prefer it over the time index and walk, say,
  // every completed order to find today's.
  bool by_status_index = false;
};

// The statement that list_order_rows runs for the query (for plan checks).
std::string order_list_sql(const OrderListQuery& query);

// The rows, newest first by the time column, at most limit. Runs on the
// caller's lock; begins no transaction. A stored value that does not convert
// fails the whole read.
Result<std::vector<OrderRow>, StoreError> list_order_rows(storage::DatabaseGuard& g, const OrderListQuery& query);
// The same on a snapshot connection, inside its read transaction.
Result<std::vector<OrderRow>, StoreError> list_order_rows(db::Connection& conn, const OrderListQuery& query);

// The LIKE pattern of a contains search: backslash, "%" and "_" escaped with
// a backslash, then "%" at both ends.
std::string contains_pattern(std::string_view text);

}  // namespace dv::orders
