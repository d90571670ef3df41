#include "dv/app/orders/order_list.h"

#include <limits>

#include "dv/core/json/reader.h"
#include "dv/core/unicode.h"

namespace dv::orders {
namespace {

// The row's columns in OrderRow's order. The test names come as one JSON
// array, so a name is one entry whatever characters it holds.
constexpr std::string_view kSelect = R"(SELECT o.id, o.version, o.order_no, o.ordered_at, o.status,
  o.testing_started_at, o.delivered_at,
  p.id, p.name, p.patient_no, p.sex, p.age_days, p.phone, p.whatsapp,
  rf.name,
  (SELECT json_group_array(t.name ORDER BY ot.position) FROM order_tests ot JOIN tests t ON t.id = ot.test_id
    WHERE ot.order_id = o.id AND ot.deleted_at IS NULL AND ot.cancelled_at IS NULL),
  (SELECT count(*) FROM order_tests ot WHERE ot.order_id = o.id AND ot.deleted_at IS NULL
    AND ot.cancelled_at IS NULL AND ot.outsourced_to IS NOT NULL),
  (SELECT coalesce(max(t.tat_minutes), 0) FROM order_tests ot JOIN tests t ON t.id = ot.test_id
    WHERE ot.order_id = o.id AND ot.deleted_at IS NULL AND ot.cancelled_at IS NULL),
  EXISTS (SELECT 1 FROM results r JOIN order_tests ot ON ot.id = r.order_test_id
    WHERE r.order_id = o.id AND r.deleted_at IS NULL AND ot.cancelled_at IS NULL
    AND r.flag IN ('critical_low','critical_high')),
  i.grand_total,
  i.grand_total - coalesce((SELECT sum(CASE pm.kind WHEN 'payment' THEN pm.amount ELSE -pm.amount END)
    FROM payments pm WHERE pm.invoice_id = i.id AND pm.deleted_at IS NULL), 0),
  o.handover_note
FROM orders o
JOIN patients p ON p.id = o.patient_id
LEFT JOIN referrers rf ON rf.id = o.referrer_id
LEFT JOIN invoices i ON i.order_id = o.id AND i.deleted_at IS NULL
WHERE o.deleted_at IS NULL)";

// ?3 the trimmed text, ?4 its contains pattern. Numbers and codes match the
// text upper-cased (ASCII letters); names and phones contain it. The matching
// catalogue tests are found once per statement, not once per order test.
constexpr std::string_view kSearch = R"(
  AND (?3 = ''
    OR o.order_no = upper(?3)
    OR p.patient_no = upper(?3)
    OR EXISTS (SELECT 1 FROM samples s WHERE s.order_id = o.id AND s.deleted_at IS NULL AND s.sample_no = upper(?3))
    OR p.phone LIKE ?4 ESCAPE '\'
    OR p.name LIKE ?4 ESCAPE '\'
    OR rf.name LIKE ?4 ESCAPE '\'
    OR EXISTS (SELECT 1 FROM order_tests ot WHERE ot.order_id = o.id AND ot.test_id IN
      (SELECT t.id FROM tests t WHERE t.name LIKE ?4 ESCAPE '\' OR t.code = upper(?3))))
)";

std::string_view column_name(TimeColumn c) { return c == TimeColumn::ordered_at ? "ordered_at" : "delivered_at"; }

StoreError conversion_error(int index, const std::string& why) {
  return StoreError::sqlite("Conversion error from type Text at index: " + std::to_string(index) + ", " + why);
}

Result<std::uint32_t, StoreError> get_u32(const db::Statement& st, int i) {
  std::int64_t v = DV_TRY(st.get_int(i));
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(StoreError::sqlite("Conversion error from type Integer at index: " + std::to_string(i) +
                                              ", out of range integral type conversion attempted"));
  }
  return static_cast<std::uint32_t>(v);
}

Result<std::vector<std::string>, StoreError> get_names(const db::Statement& st, int i) {
  std::vector<std::string> names;
  auto text = DV_TRY(st.get_opt_text(i));
  if (!text) return names;
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_array()) return std::unexpected(conversion_error(i, "not a list of names"));
  for (const auto& v : parsed->as_array()) {
    if (!v.is_string()) return std::unexpected(conversion_error(i, "not a list of names"));
    names.push_back(v.as_string());
  }
  return names;
}

Result<OrderRow, StoreError> read_row(const db::Statement& st) {
  OrderRow r;
  r.id = DV_TRY(db::get_uuid(st, 0));
  r.version = DV_TRY(st.get_int(1));
  r.order_no = DV_TRY(st.get_text(2));
  r.ordered_at = DV_TRY(st.get_int(3));
  auto status = parse_order_status(DV_TRY(st.get_text(4)));
  if (!status) return std::unexpected(conversion_error(4, status.error()));
  r.status = *status;
  r.testing_started_at = DV_TRY(st.get_opt_int(5));
  r.delivered_at = DV_TRY(st.get_opt_int(6));
  r.patient_id = DV_TRY(db::get_uuid(st, 7));
  r.patient_name = DV_TRY(st.get_text(8));
  r.patient_no = DV_TRY(st.get_text(9));
  auto sex = parse_sex(DV_TRY(st.get_text(10)));
  if (!sex) return std::unexpected(conversion_error(10, display(sex.error())));
  r.sex = *sex;
  r.age_days = DV_TRY(get_u32(st, 11));
  r.phone = DV_TRY(st.get_text(12));
  r.whatsapp = DV_TRY(st.get_text(13));
  r.referrer_name = DV_TRY(st.get_opt_text(14));
  r.tests = DV_TRY(get_names(st, 15));
  r.outsourced = DV_TRY(st.get_int(16));
  r.max_tat_minutes = DV_TRY(get_u32(st, 17));
  r.has_critical = DV_TRY(st.get_int(18)) != 0;
  r.grand_total = DV_TRY(st.get_opt_int(19));
  r.due = DV_TRY(st.get_opt_int(20));
  r.handover_note = DV_TRY(st.get_opt_text(21));
  return r;
}

}  // namespace

std::string contains_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

std::string order_list_sql(const OrderListQuery& query) {
  std::string_view time = column_name(query.time_column);
  std::string sql(kSelect);
  sql += "\n  AND o.";
  sql += time;
  sql += " >= ?1 AND o.";
  sql += time;
  sql += " < ?2";
  if (!query.statuses.empty()) {
    // Status names are the program's own constants, never input.
    sql += query.by_status_index ? " AND o.status IN (" : " AND +o.status IN (";
    for (std::size_t i = 0; i < query.statuses.size(); ++i) {
      if (i) sql += ",";
      sql += "'";
      sql += order_status_name(query.statuses[i]);
      sql += "'";
    }
    sql += ")";
  }
  if (query.delivered == DeliveredFilter::not_delivered) sql += " AND o.delivered_at IS NULL";
  if (query.delivered == DeliveredFilter::delivered) sql += " AND o.delivered_at IS NOT NULL";
  sql += kSearch;
  sql += "ORDER BY o.";
  sql += time;
  sql += " DESC LIMIT ?5";
  return sql;
}

Result<std::vector<OrderRow>, StoreError> list_order_rows(storage::DatabaseGuard& g, const OrderListQuery& query) {
  return list_order_rows(g.conn(), query);
}

Result<std::vector<OrderRow>, StoreError> list_order_rows(db::Connection& conn, const OrderListQuery& query) {
  std::string text(trim(query.q));
  auto st = DV_TRY(conn.prepare_cached(order_list_sql(query)));
  DV_TRY(st.bind_all(query.from_ms, query.to_ms, text, contains_pattern(text), query.limit));
  std::vector<OrderRow> rows;
  while (DV_TRY(st.step())) rows.push_back(DV_TRY(read_row(st)));
  return rows;
}

}  // namespace dv::orders
