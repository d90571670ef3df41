#include "dv/app/audit/audit_reading.h"

#include "dv/app/audit/redact.h"
#include "dv/core/unicode.h"

namespace dv::audit {
namespace {

// Every reader selects these eleven columns: the entry, its user's name, a
// label of the row it concerns (looked up whether or not that row is
// removed), the order it belongs to, and the user's sign-in name and id for
// the filters.
constexpr std::string_view kReadingQuery =
    "SELECT a.seq AS seq, a.at AS at, u.display_name AS user_name, a.action AS action, a.entity AS entity, "
    "a.entity_id AS entity_id, a.detail AS detail, "
    "CASE a.entity "
    "WHEN 'orders' THEN (SELECT o.order_no FROM orders o WHERE o.id = a.entity_id) "
    "WHEN 'patients' THEN (SELECT p.patient_no FROM patients p WHERE p.id = a.entity_id) "
    "WHEN 'users' THEN (SELECT lu.display_name FROM users lu WHERE lu.id = a.entity_id) "
    "WHEN 'tests' THEN (SELECT t.code || ' · ' || t.name FROM tests t WHERE t.id = a.entity_id) "
    "WHEN 'packages' THEN (SELECT k.code || ' · ' || k.name FROM packages k WHERE k.id = a.entity_id) "
    "WHEN 'referrers' THEN (SELECT r.name FROM referrers r WHERE r.id = a.entity_id) "
    "WHEN 'analyzers' THEN (SELECT z.name FROM analyzers z WHERE z.id = a.entity_id) "
    "WHEN 'qc_materials' THEN (SELECT m.name FROM qc_materials m WHERE m.id = a.entity_id) "
    "WHEN 'qc_runs' THEN (SELECT m.name FROM qc_runs q JOIN qc_materials m ON m.id = q.material_id "
    "WHERE q.id = a.entity_id) "
    "WHEN 'samples' THEN (SELECT s.sample_no FROM samples s WHERE s.id = a.entity_id) "
    "WHEN 'payments' THEN (SELECT o.order_no FROM payments y JOIN invoices i ON i.id = y.invoice_id "
    "JOIN orders o ON o.id = i.order_id WHERE y.id = a.entity_id) "
    "END AS entity_label, "
    "CASE a.entity "
    "WHEN 'orders' THEN a.entity_id "
    "WHEN 'samples' THEN (SELECT s.order_id FROM samples s WHERE s.id = a.entity_id) "
    "WHEN 'payments' THEN (SELECT i.order_id FROM payments y JOIN invoices i ON i.id = y.invoice_id "
    "WHERE y.id = a.entity_id) "
    "END AS order_id, "
    "u.username AS username, a.user_id AS user_id "
    "FROM audit_log a LEFT JOIN users u ON u.id = a.user_id";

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

Result<AuditEntry, StoreError> map_audit_row(const db::Statement& row) {
  AuditEntry e;
  e.seq = DV_TRY(row.get_int(0));
  e.at = DV_TRY(row.get_int(1));
  e.user_name = DV_TRY(row.get_opt_text(2));
  e.action = DV_TRY(row.get_text(3));
  e.entity = DV_TRY(row.get_opt_text(4));
  e.entity_id = DV_TRY(row.get_opt_text(5));
  e.detail = redact_detail(DV_TRY(row.get_text(6)));
  e.entity_label = DV_TRY(row.get_opt_text(7));
  e.order_id = DV_TRY(row.get_opt_text(8));
  return e;
}

Result<std::vector<AuditEntry>, StoreError> collect(db::Statement& st) {
  std::vector<AuditEntry> out;
  while (DV_TRY(st.step())) out.push_back(DV_TRY(map_audit_row(st)));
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

Result<AuditPage, StoreError> search_audit(storage::DatabaseGuard& g, const AuditQuery& query) {
  std::string sql = "SELECT * FROM (";
  sql.append(kReadingQuery).append(") x WHERE 1 = 1");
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
  page.rows = DV_TRY(collect(st));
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
  std::string sql(kReadingQuery);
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
  return collect(st);
}

Result<std::vector<AuditPerson>, StoreError> list_audit_people(storage::DatabaseGuard& g) {
  auto st =
      DV_TRY(g.conn().prepare("SELECT id, display_name, (deleted_at IS NOT NULL OR active = 0) AS former FROM users "
                              "ORDER BY former, display_name COLLATE NOCASE"));
  std::vector<AuditPerson> out;
  while (DV_TRY(st.step())) {
    out.push_back(AuditPerson{DV_TRY(st.get_text(0)), DV_TRY(st.get_text(1)), DV_TRY(st.get_int(2)) != 0});
  }
  return out;
}

}  // namespace dv::audit
