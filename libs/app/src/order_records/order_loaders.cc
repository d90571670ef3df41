#include "dv/app/order_records/order_loaders.h"

#include <limits>

#include "dv/storage/record_rows.h"

namespace dv::orders {

db::SqlResult<std::uint32_t> get_u32(const db::Statement& row, int index) {
  const std::int64_t v = DV_TRY(row.get_int(index));
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(SqliteError{0, "Conversion error from type Integer at index: " + std::to_string(index) +
                                              ", out of range integral type conversion attempted"});
  }
  return static_cast<std::uint32_t>(v);
}

Result<std::vector<OrderLine>, StoreError> load_order_lines(storage::DatabaseGuard& g, const Uuid& order_id) {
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

constexpr std::string_view kOrderTestSelect =
    "SELECT ot.id, ot.version, ot.line_id, l.kind, l.description, ot.test_id, t.code, t.name, t.category, "
    "t.method, t.tat_minutes, ot.sample_id, ot.position, ot.skipped, ot.skip_reason, ot.outsourced_to, "
    "ot.outsourced_at, ot.external_received_at, ot.comment, ot.cancelled_at, ot.cancelled_by, ot.cancel_reason "
    "FROM order_tests ot JOIN tests t ON t.id = ot.test_id JOIN order_lines l ON l.id = ot.line_id "
    "WHERE ot.order_id = ?1 AND ot.deleted_at IS NULL AND ";

db::SqlResult<OrderTest> map_order_test(const db::Statement& st) {
  OrderTest t;
  t.id = DV_TRY(db::get_uuid(st, 0));
  t.version = DV_TRY(st.get_int(1));
  t.line_id = DV_TRY(db::get_uuid(st, 2));
  t.line_kind = DV_TRY(st.get_text(3));
  t.line_description = DV_TRY(st.get_text(4));
  t.test_id = DV_TRY(db::get_uuid(st, 5));
  t.test_code = DV_TRY(st.get_text(6));
  t.test_name = DV_TRY(st.get_text(7));
  t.category = DV_TRY(st.get_text(8));
  t.method = DV_TRY(st.get_text(9));
  t.tat_minutes = DV_TRY(get_u32(st, 10));
  t.sample_id = DV_TRY(db::get_opt_uuid(st, 11));
  t.position = DV_TRY(st.get_int(12));
  t.skipped = DV_TRY(st.get_int(13)) != 0;
  t.skip_reason = DV_TRY(st.get_opt_text(14));
  t.outsourced_to = DV_TRY(st.get_opt_text(15));
  t.outsourced_at = DV_TRY(st.get_opt_int(16));
  t.external_received_at = DV_TRY(st.get_opt_int(17));
  t.comment = DV_TRY(st.get_text(18));
  t.cancelled_at = DV_TRY(st.get_opt_int(19));
  t.cancelled_by = DV_TRY(db::get_opt_uuid(st, 20));
  t.cancel_reason = DV_TRY(st.get_opt_text(21));
  return t;
}

}  // namespace

Result<std::vector<OrderTest>, StoreError> load_order_tests(storage::DatabaseGuard& g, const Uuid& order_id,
                                                            TestFilter filter) {
  static const std::string live = std::string(kOrderTestSelect) + "ot.cancelled_at IS NULL ORDER BY ot.position";
  static const std::string cancelled =
      std::string(kOrderTestSelect) + "ot.cancelled_at IS NOT NULL ORDER BY ot.position";
  auto st = DV_TRY(g.conn().prepare_cached(filter == TestFilter::live ? live : cancelled));
  DV_TRY(st.bind(1, order_id));
  std::vector<OrderTest> out;
  while (DV_TRY(st.step())) out.push_back(DV_TRY(map_order_test(st)));
  return out;
}

}  // namespace dv::orders
