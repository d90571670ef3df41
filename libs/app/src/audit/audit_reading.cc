#include "dv/app/audit/audit_reading.h"

#include "dv/app/audit/redact.h"
#include "dv/core/unicode.h"
#include "dv/storage/record_rows.h"

namespace dv::audit {
namespace {

// Every reader selects the entry's columns and, for the filters, the user's
// sign-in name and id.
const std::string& reading_query() {
  static const std::string sql = "SELECT " + storage::select_list<AuditEntry>("a") +
                                 ", u.username AS username, a.user_id AS user_id "
                                 "FROM audit_log a LEFT JOIN users u ON u.id = a.user_id";
  return sql;
}

// A search text as a LIKE pattern that matches it literally anywhere, with
// the backslash as the escape character.
std::string like_anywhere(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

using Bound = std::variant<std::int64_t, std::string>;

// Appends a placeholder for the value: "?" and its position in the list.
std::string placeholder(std::vector<Bound>& values, Bound v) {
  values.push_back(std::move(v));
  return "?" + std::to_string(values.size());
}

void append_name_list(std::string& sql, std::vector<Bound>& values, std::string_view op,
                      const std::vector<std::string>& names) {
  if (names.empty()) return;
  sql.append(" AND x.action ").append(op).append(" (");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) sql.append(", ");
    sql.append(placeholder(values, names[i]));
  }
  sql.append(")");
}

}  // namespace

record::Converted<std::string> RedactedDetail::from_stored(const std::string& raw) { return redact_detail(raw); }

Result<AuditPage, StoreError> search_audit(storage::DatabaseGuard& g, const AuditQuery& query) {
  std::string sql = "SELECT * FROM (";
  sql.append(reading_query()).append(") x WHERE 1 = 1");
  std::vector<Bound> values;
  if (query.from_ms) sql.append(" AND x.at >= ").append(placeholder(values, *query.from_ms));
  if (query.to_ms) sql.append(" AND x.at < ").append(placeholder(values, *query.to_ms));
  if (query.before_seq) sql.append(" AND x.seq < ").append(placeholder(values, *query.before_seq));
  if (query.user_id) {
    if (*query.user_id == "system") {
      sql.append(" AND x.user_id IS NULL");
    } else {
      sql.append(" AND x.user_id = ").append(placeholder(values, *query.user_id));
    }
  }
  append_name_list(sql, values, "IN", query.actions);
  append_name_list(sql, values, "NOT IN", query.exclude_actions);
  if (const std::string_view text = trim(query.q); !text.empty()) {
    const std::string p = placeholder(values, like_anywhere(text));
    sql.append(" AND (x.user_name LIKE ").append(p).append(" ESCAPE '\\' OR x.username LIKE ").append(p);
    sql.append(" ESCAPE '\\' OR x.action LIKE ").append(p).append(" ESCAPE '\\' OR x.entity_label LIKE ").append(p);
    sql.append(" ESCAPE '\\' OR x.detail LIKE ").append(p).append(" ESCAPE '\\')");
  }
  const std::int64_t n = std::clamp<std::int64_t>(query.limit, 1, kMaxPageSize);
  sql.append(" ORDER BY x.seq DESC LIMIT ").append(placeholder(values, n + 1));

  auto st = DV_TRY(g.conn().prepare(sql));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    DV_TRY(std::visit([&](const auto& v) { return st.bind(index, v); }, values[i]));
  }
  AuditPage page;
  page.rows = DV_TRY(storage::read_rows<AuditEntry>(st));
  if (page.rows.size() > static_cast<std::size_t>(n)) {
    page.rows.resize(static_cast<std::size_t>(n));
    page.has_more = true;
  }
  return page;
}

Result<std::vector<AuditEntry>, StoreError> load_order_activity(storage::DatabaseGuard& g, const Uuid& order_id,
                                                                const Uuid& patient_id) {
  // Each branch is a look-up in the log's entity index (entity, entity_id).
  // An entry names its row by table and id together, so "the entry's row id
  // is the order's" is the same as that id under any of the tables. Invoices
  // are never soft-deleted, so an order's invoices are found through the
  // index of live ones rather than a scan of every invoice.
  std::string sql(reading_query());
  sql.append(
      " WHERE (a.entity IN ('users', 'tests', 'test_parameters', 'test_ranges', 'packages', 'referrers', "
      "'patients', 'orders', 'order_lines', 'samples', 'order_tests', 'results', 'report_versions', 'invoices', "
      "'payments', 'qc_materials', 'qc_runs', 'analyzers', 'analyzer_results', 'ai_summaries') "
      "AND a.entity_id = ?1)"
      " OR (a.entity = 'samples' AND a.entity_id IN (SELECT s.id FROM samples s WHERE s.order_id = ?1))"
      " OR (a.entity = 'payments' AND a.entity_id IN (SELECT y.id FROM payments y WHERE y.invoice_id IN "
      "(SELECT i.id FROM invoices i WHERE i.order_id = ?1 AND i.deleted_at IS NULL)))"
      " OR (a.entity = 'patients' AND a.entity_id = ?2 AND a.action = 'patients.correct')"
      " ORDER BY a.seq DESC LIMIT ?3");
  auto st = DV_TRY(g.conn().prepare(sql));
  DV_TRY(st.bind_all(order_id, patient_id, kMaxOrderActivity));
  return DV_TRY(storage::read_rows<AuditEntry>(st));
}

Result<std::vector<AuditPerson>, StoreError> list_audit_people(storage::DatabaseGuard& g) {
  static const std::string sql =
      "SELECT " + storage::select_list<AuditPerson>() + " FROM users ORDER BY former, display_name COLLATE NOCASE";
  auto st = DV_TRY(g.conn().prepare(sql));
  return DV_TRY(storage::read_rows<AuditPerson>(st));
}

}  // namespace dv::audit
