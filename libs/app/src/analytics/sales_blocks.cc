#include "dv/app/analytics/sales_blocks.h"

#include "dv/core/time.h"
#include "dv/domain/billing/bill.h"

namespace dv::analytics {
namespace {

// The per-order target is the largest turnaround among its counted tests.
constexpr std::string_view kTurnaround = R"(
, tat AS (SELECT order_id, max(tat_minutes) AS tat FROM ft GROUP BY order_id)
SELECT avg((ao.completed_at - ao.ordered_at) / 60000.0),
       100.0 * avg(CASE WHEN tat.tat = 0 THEN NULL
                        WHEN ao.completed_at - ao.ordered_at <= tat.tat * 60000 THEN 1 ELSE 0 END)
FROM ao JOIN tat ON tat.order_id = ao.id
WHERE ao.completed_at IS NOT NULL)";

}  // namespace

BlockResult<Kpis> query_kpis(db::Connection& c, const AnalyticsParams& p) {
  Kpis k;
  auto counts = DV_TRY(one_row_ints(c, "SELECT count(*), count(DISTINCT patient_id) FROM ao", p, 2));
  k.orders = counts[0];
  k.patients = counts[1];
  k.cancelled = DV_TRY(one_row_ints(c, "SELECT count(*) FROM fo WHERE status = 'cancelled'", p, 1))[0];
  // Earlier orders are looked up in every order, whatever the filters.
  k.new_patients = DV_TRY(one_row_ints(c, R"(SELECT count(DISTINCT ao.patient_id) FROM ao
WHERE NOT EXISTS (SELECT 1 FROM orders e WHERE e.patient_id = ao.patient_id AND e.deleted_at IS NULL
                  AND e.status <> 'cancelled' AND e.ordered_at < :from))",
                                       p, 1))[0];
  k.tests = DV_TRY(one_row_ints(c, "SELECT count(*) FROM ft", p, 1))[0];
  auto money = DV_TRY(one_row_ints(
      c, "SELECT coalesce(sum(subtotal),0), coalesce(sum(discount),0), coalesce(sum(grand_total),0), "
         "coalesce(sum(paid),0) FROM inv",
      p, 4));
  k.gross = money[0];
  k.discount = money[1];
  k.billed = money[2];
  k.collected = money[3];
  // Only live invoices: the same answer (no invoice is ever soft-deleted),
  // and the partial index on invoices(order_id) applies.
  k.refunds = DV_TRY(one_row_ints(c, R"(SELECT coalesce(sum(p.amount),0) FROM fo
JOIN invoices i ON i.order_id = fo.id AND i.deleted_at IS NULL
JOIN payments p ON p.invoice_id = i.id
WHERE p.kind = 'refund' AND p.deleted_at IS NULL)",
                                  p, 1))[0];
  {
    auto st = DV_TRY(block_statement(c, kTurnaround, p));
    DV_TRY(first_row(st));
    k.avg_tat_min = DV_TRY(opt_real(st, 0));
    k.on_time_pct = DV_TRY(opt_real(st, 1));
  }
  const std::int64_t due = DV_TRY(billing::sub_money(k.billed, k.collected));
  k.due = due > 0 ? due : 0;
  return k;
}

BlockResult<std::vector<DailyRow>> query_daily(db::Connection& c, const AnalyticsParams& p) {
  // Tests per order counted once, then summed per day.
  const std::string own = R"(
, fc AS (SELECT order_id, count(*) AS n FROM ft GROUP BY order_id)
SELECT )" + sql_lab_day("ao.ordered_at") +
                          R"( AS day, count(*), coalesce(sum(fc.n),0), coalesce(sum(inv.grand_total),0),
       coalesce(sum(inv.paid),0)
FROM ao LEFT JOIN fc ON fc.order_id = ao.id LEFT JOIN inv ON inv.order_id = ao.id
GROUP BY day ORDER BY day)";
  auto st = DV_TRY(block_statement(c, own, p));
  std::vector<DailyRow> rows;
  while (DV_TRY(st.step())) {
    rows.push_back({DV_TRY(st.get_text(0)), DV_TRY(st.get_int(1)), DV_TRY(st.get_int(2)), DV_TRY(st.get_int(3)),
                    DV_TRY(st.get_int(4))});
  }
  return rows;
}

BlockResult<std::vector<HeatCell>> query_heatmap(db::Connection& c, const AnalyticsParams& p) {
  const std::string shift = std::to_string(kLabUtcOffsetSeconds);
  const std::string own = "SELECT CAST(strftime('%w', ordered_at / 1000 + " + shift +
                          ", 'unixepoch') AS INTEGER), CAST(strftime('%H', ordered_at / 1000 + " + shift +
                          ", 'unixepoch') AS INTEGER), count(*) FROM ao GROUP BY 1, 2";
  auto st = DV_TRY(block_statement(c, own, p));
  std::vector<HeatCell> cells;
  while (DV_TRY(st.step())) cells.push_back({DV_TRY(st.get_int(0)), DV_TRY(st.get_int(1)), DV_TRY(st.get_int(2))});
  return cells;
}

void write_kpis(json::Writer& w, std::string_view key, const Kpis& k) {
  w.key(key).begin_object();
  w.member("orders", k.orders).member("cancelled", k.cancelled).member("patients", k.patients);
  w.member("new_patients", k.new_patients).member("tests", k.tests).member("gross", k.gross);
  w.member("discount", k.discount).member("billed", k.billed).member("collected", k.collected);
  w.member("due", k.due).member("refunds", k.refunds);
  w.member("avg_tat_min", k.avg_tat_min).member("on_time_pct", k.on_time_pct);
  w.end_object();
}

void write_daily(json::Writer& w, const std::vector<DailyRow>& rows) {
  w.key("daily").begin_array();
  for (const auto& r : rows) {
    w.begin_object().member("day", r.day).member("orders", r.orders).member("tests", r.tests);
    w.member("billed", r.billed).member("collected", r.collected).end_object();
  }
  w.end_array();
}

void write_heatmap(json::Writer& w, const std::vector<HeatCell>& cells) {
  w.key("heatmap").begin_array();
  for (const auto& c : cells) w.begin_object().member("dow", c.dow).member("hour", c.hour).member("orders", c.orders).end_object();
  w.end_array();
}

}  // namespace dv::analytics
