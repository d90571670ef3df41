#include "dv/app/analytics/mix_blocks.h"

namespace dv::analytics {
namespace {

// Results counted per order test in one grouped pass; the order id lets the
// join use the results' index on order_id.
constexpr std::string_view kResultsPerTest = R"(
, rs AS (SELECT r.order_test_id AS id, count(*) AS n,
                sum(r.flag IN ('low','high','abnormal')) AS abnormal,
                sum(r.flag IN ('critical_low','critical_high')) AS critical
         FROM results r JOIN ft ON r.order_id = ft.order_id AND r.order_test_id = ft.id
         WHERE r.deleted_at IS NULL AND r.value <> '' GROUP BY r.order_test_id))";

constexpr std::string_view kTestsOwn = R"(
SELECT ft.test_id, ft.code, ft.name, ft.category, ft.sample_type, count(*) AS count,
       coalesce(sum(lp.price),0) AS billed,
       avg(CASE WHEN ao.completed_at IS NOT NULL THEN (ao.completed_at - ao.ordered_at) / 60000.0 END) AS avg_tat_min,
       100.0 * avg(CASE WHEN ao.completed_at IS NULL OR ft.tat_minutes <= 0 THEN NULL
                        WHEN ao.completed_at - ao.ordered_at <= ft.tat_minutes * 60000 THEN 1 ELSE 0 END)
         AS on_time_pct,
       coalesce(sum(rs.abnormal),0) AS abnormal, coalesce(sum(rs.critical),0) AS critical,
       coalesce(sum(rs.n),0) AS results
FROM ft JOIN ao ON ao.id = ft.order_id
LEFT JOIN lp ON lp.order_id = ft.order_id AND lp.test_id = ft.test_id
LEFT JOIN rs ON rs.id = ft.id
GROUP BY ft.test_id ORDER BY count(*) DESC, ft.name ASC)";

// From the period's tables: ft carries each row's order times and line
// price, and fr each order test's results with its test, so the figures of
// a test are one pass over each, joined per test.
constexpr std::string_view kTestsFromTables = R"(
, tg AS (SELECT ft.test_id, ft.code, ft.name, ft.category, ft.sample_type, count(*) AS count,
                coalesce(sum(ft.line_price),0) AS billed,
                avg(CASE WHEN ft.completed_at IS NOT NULL THEN (ft.completed_at - ft.ordered_at) / 60000.0 END)
                  AS avg_tat_min,
                100.0 * avg(CASE WHEN ft.completed_at IS NULL OR ft.tat_minutes <= 0 THEN NULL
                                 WHEN ft.completed_at - ft.ordered_at <= ft.tat_minutes * 60000 THEN 1 ELSE 0 END)
                  AS on_time_pct
         FROM ft GROUP BY ft.test_id)
, rs AS (SELECT test_id, sum(valued) AS n, sum(abnormal) AS abnormal, sum(critical) AS critical
         FROM fr GROUP BY test_id)
SELECT tg.test_id, tg.code, tg.name, tg.category, tg.sample_type, tg.count, tg.billed, tg.avg_tat_min,
       tg.on_time_pct, coalesce(rs.abnormal,0) AS abnormal, coalesce(rs.critical,0) AS critical,
       coalesce(rs.n,0) AS results
FROM tg LEFT JOIN rs ON rs.test_id = tg.test_id
ORDER BY tg.count DESC, tg.name ASC)";

}  // namespace

BlockResult<std::vector<TestRow>> query_tests(db::Connection& c, const AnalyticsParams& p) {
  if (p.sets == RowSets::tables) return all_rows<TestRow>(c, kTestsFromTables, p);
  const std::string own = test_line_prices(p) + std::string(kResultsPerTest) + std::string(kTestsOwn);
  return all_rows<TestRow>(c, own, p);
}

BlockResult<std::vector<LabelValues>> query_packages(db::Connection& c, const AnalyticsParams& p) {
  // The period's tables hold the active orders' live lines in ol.
  if (p.sets == RowSets::tables) {
    return label_rows(c, R"(SELECT description AS label, count(*) AS value1, coalesce(sum(price),0) AS value2
FROM ol WHERE kind = 'package' GROUP BY ref_id ORDER BY count(*) DESC)",
                      p);
  }
  return label_rows(c, R"(SELECT l.description AS label, count(*) AS value1, coalesce(sum(l.price),0) AS value2
FROM order_lines l JOIN ao ON ao.id = l.order_id
WHERE l.kind = 'package' AND l.deleted_at IS NULL
GROUP BY l.ref_id ORDER BY count(*) DESC)",
                    p);
}

BlockResult<std::vector<LabelValues>> query_pay_modes(db::Connection& c, const AnalyticsParams& p) {
  // The period's tables hold the live payments of its orders' live invoices.
  if (p.sets == RowSets::tables) {
    return label_rows(c, R"(SELECT mode AS label, count(*) AS value1,
       coalesce(sum(CASE kind WHEN 'payment' THEN amount ELSE -amount END),0) AS value2
FROM pay WHERE active GROUP BY mode ORDER BY 3 DESC)",
                      p);
  }
  // Only live invoices: see the refunds of the key figures.
  return label_rows(c, R"(SELECT p.mode AS label, count(*) AS value1,
       coalesce(sum(CASE p.kind WHEN 'payment' THEN p.amount ELSE -p.amount END),0) AS value2
FROM ao JOIN invoices i ON i.order_id = ao.id AND i.deleted_at IS NULL
JOIN payments p ON p.invoice_id = i.id
WHERE p.deleted_at IS NULL
GROUP BY p.mode ORDER BY 3 DESC)",
                    p);
}

}  // namespace dv::analytics
