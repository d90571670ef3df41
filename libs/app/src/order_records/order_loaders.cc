/*
 * Loads the lines, samples and tests of one order, leaving out rows marked as deleted. Each loader
 * builds its SQL text once, on first use, and binds the order id to a cached statement on each
 * call.
 */
#include "dv/app/order_records/order_loaders.h"

#include "dv/storage/record_rows.h"

namespace dv::orders {

Result<std::vector<OrderLine>, StoreError> load_order_lines(storage::DatabaseGuard& g, const Uuid& order_id) {
  // created_at alone can tie for lines added together, so id settles the order and it stays the
  // same between loads.
  static const std::string sql = "SELECT " + storage::select_list<OrderLine>() +
                                 " FROM order_lines WHERE order_id = ?1 AND deleted_at IS NULL ORDER BY created_at, id";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, order_id));
  return DV_TRY(storage::read_rows<OrderLine>(st));
}

Result<std::vector<Sample>, StoreError> load_samples(storage::DatabaseGuard& g, const Uuid& order_id) {
  static const std::string sql = "SELECT " + storage::select_list<Sample>() +
                                 " FROM samples WHERE order_id = ?1 AND deleted_at IS NULL ORDER BY sample_no";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, order_id));
  return DV_TRY(storage::read_rows<Sample>(st));
}

namespace {

// Ends in AND, so the caller must append a condition. The inner joins drop an order test whose
// tests or order_lines row is gone, but deleted_at is checked on order_tests alone, so a test
// marked as deleted in the catalogue still loads with its old orders.
const std::string& select_order_tests() {
  static const std::string sql = "SELECT " + storage::select_list<OrderTest>("ot") +
                                 " FROM order_tests ot JOIN tests t ON t.id = ot.test_id "
                                 "JOIN order_lines l ON l.id = ot.line_id "
                                 "WHERE ot.order_id = ?1 AND ot.deleted_at IS NULL AND ";
  return sql;
}

}  // namespace

Result<std::vector<OrderTest>, StoreError> load_order_tests(storage::DatabaseGuard& g, const Uuid& order_id,
                                                            TestFilter filter) {
  static const std::string live = select_order_tests() + "ot.cancelled_at IS NULL ORDER BY ot.position";
  static const std::string cancelled =
      select_order_tests() + "ot.cancelled_at IS NOT NULL ORDER BY ot.position";
  // Any filter other than live selects the cancelled tests.
  auto st = DV_TRY(g.conn().prepare_cached(filter == TestFilter::live ? live : cancelled));
  DV_TRY(st.bind(1, order_id));
  return DV_TRY(storage::read_rows<OrderTest>(st));
}

}  // namespace dv::orders
