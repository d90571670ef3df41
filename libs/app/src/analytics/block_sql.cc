#include "dv/app/analytics/block_sql.h"

#include <sqlite3.h>

#include "dv/core/time.h"

namespace dv::analytics {

namespace {

// The two filters by test look for one live, not cancelled test of the
// order; ft then keeps only the matching tests of those orders. The test
// filter's look-up goes by the order ("+" keeps the test's own index out of
// it): by the test it would read every order test of that test in the lab
// once per order of the period.
constexpr std::string_view kPeriodOrders = R"(
  WHERE o.deleted_at IS NULL AND o.ordered_at >= :from AND o.ordered_at < :to
    AND (:ref IS NULL OR (:ref = 'self' AND o.referrer_id IS NULL) OR o.referrer_id = :ref)
    AND (:cat IS NULL OR EXISTS (
      SELECT 1 FROM order_tests ot JOIN tests t ON t.id = ot.test_id
      WHERE ot.order_id = o.id AND ot.deleted_at IS NULL AND ot.cancelled_at IS NULL AND t.category = :cat))
    AND (:test IS NULL OR EXISTS (
      SELECT 1 FROM order_tests ot
      WHERE ot.order_id = o.id AND ot.deleted_at IS NULL AND ot.cancelled_at IS NULL AND +ot.test_id = :test))
)";
constexpr std::string_view kCountedTests = R"(
  WHERE ot.deleted_at IS NULL AND ot.skipped = 0 AND ot.cancelled_at IS NULL
    AND (:cat IS NULL OR t.category = :cat) AND (:test IS NULL OR ot.test_id = :test)
)";

const std::string kFoSelect = "\n  SELECT o.* FROM orders o" + std::string(kPeriodOrders);
const std::string kFtSelect = R"(
  SELECT ot.id, ot.order_id, ot.test_id, ot.outsourced_to, ot.outsourced_at, ot.external_received_at,
         t.code, t.name, t.category, t.sample_type, t.tat_minutes, t.price
  FROM order_tests ot JOIN ao ON ao.id = ot.order_id JOIN tests t ON t.id = ot.test_id)" +
                              std::string(kCountedTests);

const RowSetDefinition kRowSets[] = {
    {"fo", kFoSelect},
    {"ao", "SELECT * FROM fo WHERE status <> 'cancelled'"},
    {"ft", kFtSelect},
    {"inv", R"(
  SELECT i.order_id, i.subtotal, i.discount, i.grand_total,
         coalesce((SELECT sum(CASE p.kind WHEN 'payment' THEN p.amount ELSE -p.amount END)
                   FROM payments p WHERE p.invoice_id = i.id AND p.deleted_at IS NULL), 0) AS paid
  FROM invoices i JOIN ao ON ao.id = i.order_id
  WHERE i.deleted_at IS NULL
)"},
};

std::string make_prefix() {
  std::string sql = "\nWITH ";
  bool first = true;
  for (const auto& set : kRowSets) {
    if (!first) sql += ",\n";
    first = false;
    sql += std::string(set.name) + " AS (" + std::string(set.select) + ")";
  }
  return sql;
}

// With the row sets in tables, the statement opens its WITH clause with the
// five names alone, so the blocks that continue the clause and bind all
// five read as they do after the full prefix. SQLite never evaluates an
// unused common table.
constexpr std::string_view kTablesPrefix = "\nWITH dashboard_params AS (SELECT :from, :to, :ref, :cat, :test)";

// A label row as the statements name its columns.
struct LabelRow {
  std::string label;
  std::int64_t value1 = 0;
  std::int64_t value2 = 0;
};

constexpr auto declare_record(record::Of<LabelRow>) {
  using namespace record::fields;
  return record::table<LabelRow>("LabelRow", text("label", &LabelRow::label), integer("value1", &LabelRow::value1),
                                 integer("value2", &LabelRow::value2));
}

}  // namespace

std::span<const RowSetDefinition> row_set_definitions() { return kRowSets; }

std::string_view period_orders_where() { return kPeriodOrders; }

std::string_view counted_tests_where() { return kCountedTests; }

std::string_view dashboard_cte_prefix() {
  static const std::string prefix = make_prefix();
  return prefix;
}

db::SqlResult<db::Statement> block_statement(db::Connection& c, std::string_view own, const AnalyticsParams& p) {
  std::string sql(p.sets == RowSets::tables ? kTablesPrefix : dashboard_cte_prefix());
  sql += ' ';
  sql += own;
  auto st = DV_TRY(c.prepare(sql));
  DV_TRY(st.bind(":from", p.from));
  DV_TRY(st.bind(":to", p.to));
  DV_TRY(st.bind(":ref", p.ref));
  DV_TRY(st.bind(":cat", p.cat));
  DV_TRY(st.bind(":test", p.test));
  return st;
}

BlockResult<std::vector<LabelValues>> label_rows(db::Connection& c, std::string_view own, const AnalyticsParams& p) {
  std::vector<LabelValues> out;
  for (auto& r : DV_TRY(all_rows<LabelRow>(c, own, p))) out.push_back({std::move(r.label), r.value1, r.value2});
  return out;
}

std::string sql_lab_day(std::string_view column) {
  return "date(" + std::string(column) + " / 1000 + " + std::to_string(kLabUtcOffsetSeconds) + ", 'unixepoch')";
}

}  // namespace dv::analytics
