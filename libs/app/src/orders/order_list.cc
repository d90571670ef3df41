#include "dv/app/orders/order_list.h"

#include "dv/core/json/writer.h"
#include "dv/core/unicode.h"
#include "dv/storage/record_rows.h"

namespace dv::orders {
namespace {

// The row's columns come from OrderRow's table, in its order.
const std::string& select_rows() {
  static const std::string sql = "SELECT " + storage::select_list<OrderRow>("o") + R"(
FROM orders o
JOIN patients p ON p.id = o.patient_id
LEFT JOIN referrers rf ON rf.id = o.referrer_id
LEFT JOIN invoices i ON i.order_id = o.id AND i.deleted_at IS NULL
WHERE o.deleted_at IS NULL)";
  return sql;
}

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

// A search through all of a long span would test every order there against
// every part of the condition. The orders that can match are found from the
// other side instead, each part through its index: the order, patient and
// tube numbers; phones and names by one pass over their indexes; referrers
// and tests (small tables) by their orders' indexes. ?1 the trimmed text, ?2
// its contains pattern, ?3/?4 the time bounds, ?5 the most candidates read.
// Each join starts from the matching side (CROSS JOIN) and the time bound
// stays off the orders' time index ("+"). Every order of the span that the
// search finds is among these; the rows' own filters apply later.
constexpr std::string_view kCandidates = R"(
SELECT o.rowid AS rowid FROM orders o WHERE o.order_no = upper(?1) AND +o.{T} >= ?3 AND +o.{T} < ?4
UNION SELECT o.rowid FROM patients p CROSS JOIN orders o ON o.patient_id = p.id
  WHERE p.patient_no = upper(?1) AND +o.{T} >= ?3 AND +o.{T} < ?4
UNION SELECT o.rowid FROM samples s CROSS JOIN orders o ON o.id = s.order_id
  WHERE s.sample_no = upper(?1) AND s.deleted_at IS NULL AND +o.{T} >= ?3 AND +o.{T} < ?4
UNION SELECT o.rowid FROM patients p INDEXED BY patients_phone CROSS JOIN orders o ON o.patient_id = p.id
  WHERE p.phone LIKE ?2 ESCAPE '\' AND +o.{T} >= ?3 AND +o.{T} < ?4
UNION SELECT o.rowid FROM patients p INDEXED BY patients_name CROSS JOIN orders o ON o.patient_id = p.id
  WHERE p.name LIKE ?2 ESCAPE '\' AND +o.{T} >= ?3 AND +o.{T} < ?4
UNION SELECT o.rowid FROM referrers rf CROSS JOIN orders o ON o.referrer_id = rf.id
  WHERE rf.name LIKE ?2 ESCAPE '\' AND +o.{T} >= ?3 AND +o.{T} < ?4
UNION SELECT o.rowid FROM tests t CROSS JOIN order_tests ot ON ot.test_id = t.id CROSS JOIN orders o ON o.id = ot.order_id
  WHERE (t.name LIKE ?2 ESCAPE '\' OR t.code = upper(?1)) AND +o.{T} >= ?3 AND +o.{T} < ?4
LIMIT ?5)";

// More candidates than this and the matches are dense enough that walking
// the span newest first reaches the limit soonest.
constexpr std::int64_t kMaxCandidates = 20'000;

std::string with_time_column(std::string_view sql, std::string_view column) {
  std::string out;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql.substr(i, 3) == "{T}") {
      out += column;
      i += 2;
    } else {
      out += sql[i];
    }
  }
  return out;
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

namespace {

// The filters on the orders alone: bounds, statuses, handover. Among
// candidates the bounds and statuses stay off their indexes ("+"): the
// rowids lead.
std::string order_filters(const OrderListQuery& query, bool among_candidates, std::string_view from,
                          std::string_view to) {
  const std::string time = std::string(among_candidates ? "+o." : "o.") + std::string(column_name(query.time_column));
  std::string sql = "\n  AND " + time + " >= " + std::string(from) + " AND " + time + " < " + std::string(to);
  if (!query.statuses.empty()) {
    // Status names are the program's own constants, never input.
    sql += query.by_status_index && !among_candidates ? " AND o.status IN (" : " AND +o.status IN (";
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
  return sql;
}

}  // namespace

std::string order_list_sql(const OrderListQuery& query, bool among_candidates) {
  std::string_view time = column_name(query.time_column);
  std::string sql(select_rows());
  sql += order_filters(query, among_candidates, "?1", "?2");
  sql += kSearch;
  if (among_candidates) sql += "  AND o.rowid IN (SELECT value FROM json_each(?6))\n";
  // Equal times: the later row first, as the time index gives them.
  sql += "ORDER BY o.";
  sql += time;
  sql += " DESC, o.rowid DESC LIMIT ?5";
  return sql;
}

std::string order_candidates_sql(TimeColumn column) { return with_time_column(kCandidates, column_name(column)); }

namespace {

// One candidate order, by its rowid.
struct OrderRowid {
  std::int64_t rowid = 0;
};

constexpr auto declare_record(record::Of<OrderRowid>) {
  return record::table<OrderRowid>("OrderRowid", record::fields::integer("rowid", &OrderRowid::rowid));
}

Result<json::Array, StoreError> read_rowids(db::Statement& st) {
  json::Array rowids;
  for (const auto& r : DV_TRY(storage::read_rows<OrderRowid>(st))) rowids.emplace_back(r.rowid);
  return rowids;
}

// The rowids of the orders the search may find in the span (at most the
// query's limit of them, the newest), as a JSON list; none when there are so
// many that walking the span is quicker.
Result<std::optional<std::string>, StoreError> search_candidates(db::Connection& c, const OrderListQuery& query,
                                                                 const std::string& text) {
  const std::string pattern = contains_pattern(text);
  auto st = DV_TRY(c.prepare_cached(order_candidates_sql(query.time_column)));
  DV_TRY(st.bind_all(text, pattern, query.from_ms, query.to_ms, kMaxCandidates + 1));
  json::Array rowids = DV_TRY(read_rowids(st));
  const auto found = static_cast<std::int64_t>(rowids.size());
  if (found > kMaxCandidates) return std::optional<std::string>{};
  std::string list = json::to_string(json::Value(std::move(rowids)));
  if (found <= query.limit) return std::optional<std::string>(std::move(list));

  // Every candidate is a match: the newest within the filters are the
  // answer's rows, found before any row's columns are read.
  const std::string_view time = column_name(query.time_column);
  std::string newest = "SELECT o.rowid AS rowid FROM orders o WHERE o.rowid IN (SELECT value FROM json_each(?1)) "
                       "AND o.deleted_at IS NULL";
  newest += order_filters(query, true, "?2", "?3");
  newest += " ORDER BY o." + std::string(time) + " DESC, o.rowid DESC LIMIT ?4";
  auto top = DV_TRY(c.prepare_cached(newest));
  DV_TRY(top.bind_all(list, query.from_ms, query.to_ms, query.limit));
  return std::optional<std::string>(json::to_string(json::Value(DV_TRY(read_rowids(top)))));
}

Result<std::vector<OrderRow>, StoreError> read_rows(db::Connection& c, const OrderListQuery& query,
                                                    const std::string& text,
                                                    const std::optional<std::string>& candidates) {
  auto st = DV_TRY(c.prepare_cached(order_list_sql(query, candidates.has_value())));
  DV_TRY(st.bind_all(query.from_ms, query.to_ms, text, contains_pattern(text), query.limit));
  if (candidates) DV_TRY(st.bind(6, *candidates));
  return DV_TRY(storage::read_rows<OrderRow>(st));
}

}  // namespace

Result<std::vector<OrderRow>, StoreError> list_order_rows(db::Connection& c, const OrderListQuery& query) {
  const std::string text(trim(query.q));
  std::optional<std::string> candidates;
  if (!text.empty()) candidates = DV_TRY(search_candidates(c, query, text));
  return read_rows(c, query, text, candidates);
}

}  // namespace dv::orders
