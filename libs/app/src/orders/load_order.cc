/*
 * Reads one order by id through a cached statement; a row whose deleted_at is set counts as
 * missing, so callers get the same not_found for both.
 */
#include "dv/app/orders/load_order.h"

#include "dv/storage/record_rows.h"

namespace dv::orders {

Result<Order, StoreError> load_order(storage::DatabaseGuard& g, const Uuid& id) {
  static const std::string sql =
      "SELECT " + storage::select_list<Order>() + " FROM orders WHERE id = ?1 AND deleted_at IS NULL";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, id));
  auto found = DV_TRY(storage::read_row<Order>(st));
  if (!found) return std::unexpected(StoreError::not_found("order"));
  return std::move(*found);
}

}  // namespace dv::orders
