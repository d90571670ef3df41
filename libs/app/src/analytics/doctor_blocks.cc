/*
 * Runs the dashboard's statements per referrer: totals, tests and days. They continue the WITH
 * clause of the block prefix, and two of them change their text when p.sets says the period's
 * tables exist, to reuse counts and prices already worked out. Orders without a referrer form a
 * group of their own under a null referrer_id.
 */
#include "dv/app/analytics/doctor_blocks.h"

#include "dv/app/analytics/mix_blocks.h"

namespace dv::analytics {

// The tests are counted per order before the join because joining ft itself would repeat the
// invoice for each test: an order of 3 tests billed 500 would add 1500. ORDER BY 8 means billed,
// so a column added before it changes the sort.
BlockResult<std::vector<DoctorRow>> query_doctors(db::Connection& c, const AnalyticsParams& p) {
  // Tests counted per order once (oa of the period's tables), then summed
  // per doctor.
  return all_rows<DoctorRow>(c, std::string(p.sets == RowSets::tables
                                                ? "\n, fc AS (SELECT order_id, n FROM oa)"
                                                : "\n, fc AS (SELECT order_id, count(*) AS n FROM ft GROUP BY order_id)") +
                                    R"(
SELECT ao.referrer_id, coalesce(rf.name, 'Self / walk-in') AS name, count(*) AS orders,
       count(DISTINCT ao.patient_id) AS patients, coalesce(sum(fc.n),0) AS tests,
       coalesce(sum(inv.subtotal),0) AS gross, coalesce(sum(inv.discount),0) AS discount,
       coalesce(sum(inv.grand_total),0) AS billed, coalesce(sum(inv.paid),0) AS collected,
       max(ao.ordered_at) AS last_order_at
FROM ao LEFT JOIN referrers rf ON rf.id = ao.referrer_id
LEFT JOIN inv ON inv.order_id = ao.id
LEFT JOIN fc ON fc.order_id = ao.id
GROUP BY ao.referrer_id ORDER BY 8 DESC)",
                             p);
}

BlockResult<std::vector<DoctorTestRow>> query_doctor_tests(db::Connection& c, const AnalyticsParams& p) {
  // The period's tables carry each test's line price in ft.
  if (p.sets == RowSets::tables) {
    return all_rows<DoctorTestRow>(c, R"(
SELECT ft.referrer_id, ft.test_id, ft.name, ft.category, ft.sample_type, count(*) AS count,
       coalesce(sum(ft.line_price),0) AS billed, sum(ft.line_price IS NULL) AS in_package
FROM ft GROUP BY ft.referrer_id, ft.test_id ORDER BY count(*) DESC)",
                                   p);
  }
  // A test without a line price of its own adds 0 to billed and 1 to in_package: prices 200, 200
  // and none give count 3, billed 400, in_package 1.
  return all_rows<DoctorTestRow>(c, test_line_prices(p) + R"(
SELECT ao.referrer_id, ft.test_id, ft.name, ft.category, ft.sample_type, count(*) AS count,
       coalesce(sum(lp.price),0) AS billed, sum(lp.order_id IS NULL) AS in_package
FROM ft JOIN ao ON ao.id = ft.order_id
LEFT JOIN lp ON lp.order_id = ft.order_id AND lp.test_id = ft.test_id
GROUP BY ao.referrer_id, ft.test_id ORDER BY count(*) DESC)",
                                 p);
}

// Days without orders give no row. The left join keeps orders without an invoice, which count as
// orders and bill 0.
BlockResult<std::vector<DoctorDayRow>> query_doctor_daily(db::Connection& c, const AnalyticsParams& p) {
  return all_rows<DoctorDayRow>(c,
                                "SELECT ao.referrer_id, " + sql_lab_day("ao.ordered_at") +
                                    " AS day, count(*) AS orders, coalesce(sum(inv.grand_total),0) AS billed FROM ao "
                                    "LEFT JOIN inv ON inv.order_id = ao.id GROUP BY 1, 2 ORDER BY 2",
                                p);
}

}  // namespace dv::analytics
