#include "dv/app/analytics/sales_blocks.h"

#include "dv/core/time.h"
#include "dv/domain/billing/bill.h"

namespace dv::analytics {
namespace {

// Each figure is its own one-row aggregate; the row joins them so that the
// key figures are read as one record. Earlier orders are looked up in every
// order, whatever the filters. The refunds read only live invoices: the
// same answer (no invoice is ever soft-deleted), and the partial index on
// invoices(order_id) applies. The per-order turnaround target is the
// largest among its counted tests.
constexpr std::string_view kKeyFigures = R"(
, tat AS (SELECT order_id, max(tat_minutes) AS tat FROM ft GROUP BY order_id)
SELECT * FROM
  (SELECT count(*) AS orders, count(DISTINCT patient_id) AS patients FROM ao),
  (SELECT count(*) AS cancelled FROM fo WHERE status = 'cancelled'),
  (SELECT count(DISTINCT ao.patient_id) AS new_patients FROM ao
   WHERE NOT EXISTS (SELECT 1 FROM orders e WHERE e.patient_id = ao.patient_id AND e.deleted_at IS NULL
                     AND e.status <> 'cancelled' AND e.ordered_at < :from)),
  (SELECT count(*) AS tests FROM ft),
  (SELECT coalesce(sum(subtotal),0) AS gross, coalesce(sum(discount),0) AS discount,
          coalesce(sum(grand_total),0) AS billed, coalesce(sum(paid),0) AS collected FROM inv),
  (SELECT coalesce(sum(p.amount),0) AS refunds FROM fo
   JOIN invoices i ON i.order_id = fo.id AND i.deleted_at IS NULL
   JOIN payments p ON p.invoice_id = i.id
   WHERE p.kind = 'refund' AND p.deleted_at IS NULL),
  (SELECT avg((ao.completed_at - ao.ordered_at) / 60000.0) AS avg_tat_min,
          100.0 * avg(CASE WHEN tat.tat = 0 THEN NULL
                           WHEN ao.completed_at - ao.ordered_at <= tat.tat * 60000 THEN 1 ELSE 0 END) AS on_time_pct
   FROM ao JOIN tat ON tat.order_id = ao.id
   WHERE ao.completed_at IS NOT NULL))";

// The same from the period's tables: the refunds from the period's
// payments, each order's target from oa, and each patient looked up once.
constexpr std::string_view kKeyFiguresFromTables = R"(
SELECT * FROM
  (SELECT count(*) AS orders, count(DISTINCT patient_id) AS patients FROM ao),
  (SELECT count(*) AS cancelled FROM fo WHERE status = 'cancelled'),
  (SELECT count(*) AS new_patients FROM (SELECT DISTINCT patient_id FROM ao) d
   WHERE NOT EXISTS (SELECT 1 FROM orders e WHERE e.patient_id = d.patient_id AND e.deleted_at IS NULL
                     AND e.status <> 'cancelled' AND +e.ordered_at < :from)),
  (SELECT count(*) AS tests FROM ft),
  (SELECT coalesce(sum(subtotal),0) AS gross, coalesce(sum(discount),0) AS discount,
          coalesce(sum(grand_total),0) AS billed, coalesce(sum(paid),0) AS collected FROM inv),
  (SELECT coalesce(sum(amount),0) AS refunds FROM pay WHERE kind = 'refund'),
  (SELECT avg((ao.completed_at - ao.ordered_at) / 60000.0) AS avg_tat_min,
          100.0 * avg(CASE WHEN oa.tat = 0 THEN NULL
                           WHEN ao.completed_at - ao.ordered_at <= oa.tat * 60000 THEN 1 ELSE 0 END) AS on_time_pct
   FROM ao JOIN oa ON oa.order_id = ao.id
   WHERE ao.completed_at IS NOT NULL))";

}  // namespace

BlockResult<Kpis> query_kpis(db::Connection& c, const AnalyticsParams& p) {
  Kpis k = DV_TRY(one_row<Kpis>(c, p.sets == RowSets::tables ? kKeyFiguresFromTables : kKeyFigures, p));
  const std::int64_t due = DV_TRY(billing::sub_money(k.billed, k.collected));
  k.due = due > 0 ? due : 0;
  return k;
}

BlockResult<std::vector<DailyRow>> query_daily(db::Connection& c, const AnalyticsParams& p) {
  // Tests per order counted once (oa of the period's tables), then summed
  // per day.
  const std::string own = std::string(p.sets == RowSets::tables
                                          ? "\n, fc AS (SELECT order_id, n FROM oa)"
                                          : "\n, fc AS (SELECT order_id, count(*) AS n FROM ft GROUP BY order_id)") +
                          R"(
SELECT )" + sql_lab_day("ao.ordered_at") +
                          R"( AS day, count(*) AS orders, coalesce(sum(fc.n),0) AS tests,
       coalesce(sum(inv.grand_total),0) AS billed, coalesce(sum(inv.paid),0) AS collected
FROM ao LEFT JOIN fc ON fc.order_id = ao.id LEFT JOIN inv ON inv.order_id = ao.id
GROUP BY day ORDER BY day)";
  return all_rows<DailyRow>(c, own, p);
}

BlockResult<std::vector<HeatCell>> query_heatmap(db::Connection& c, const AnalyticsParams& p) {
  const std::string shift = std::to_string(kLabUtcOffsetSeconds);
  const std::string own = "SELECT CAST(strftime('%w', ordered_at / 1000 + " + shift +
                          ", 'unixepoch') AS INTEGER) AS dow, CAST(strftime('%H', ordered_at / 1000 + " + shift +
                          ", 'unixepoch') AS INTEGER) AS hour, count(*) AS orders FROM ao GROUP BY 1, 2";
  return all_rows<HeatCell>(c, own, p);
}

}  // namespace dv::analytics
