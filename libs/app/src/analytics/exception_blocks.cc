/*
 * Reports three kinds of exception among the period's orders: cancellations, refunds, and
 * handovers with money due. Each kind is a common table x with the same columns, so the same
 * totals, group and list statements serve all three. set_sql puts the chosen x, worked out in
 * place or read from a period table, before the select that reads it. query_exceptions runs the
 * statements and fills the reply.
 */
#include "dv/app/analytics/exception_blocks.h"

namespace dv::analytics {
namespace {

// Audit look-ups name the entity as well as its id, so they use the index on
// (entity, entity_id). Invoices are read live only: nothing soft-deletes an
// invoice, and the partial index on invoices(order_id) applies.
constexpr std::string_view kCancellations = R"(
, x AS (
  SELECT fo.id AS order_id, fo.order_no, pa.name AS patient, trim(coalesce(fo.cancel_reason, '')) AS reason,
         coalesce((SELECT i.grand_total FROM invoices i WHERE i.order_id = fo.id AND i.deleted_at IS NULL), 0) AS amount,
         0 AS still_due,
         (SELECT a.at FROM audit_log a WHERE a.entity = 'orders' AND a.entity_id = fo.id
            AND a.action = 'orders.cancel' ORDER BY a.seq DESC LIMIT 1) AS at,
         (SELECT u.display_name FROM audit_log a JOIN users u ON u.id = a.user_id
          WHERE a.entity = 'orders' AND a.entity_id = fo.id AND a.action = 'orders.cancel'
          ORDER BY a.seq DESC LIMIT 1) AS by_name
  FROM fo JOIN patients pa ON pa.id = fo.patient_id WHERE fo.status = 'cancelled'
))";

// One row per refund, not per order: refunds of 100 and 50 on one order give count 2 and amount
// 150. Reading fo keeps the refunds of cancelled orders, and the period is that of the order, not
// of the refund's own time.
constexpr std::string_view kRefunds = R"(
, x AS (
  SELECT fo.id AS order_id, fo.order_no, pa.name AS patient, trim(p.reason) AS reason, p.amount AS amount,
         0 AS still_due, p.at AS at, u.display_name AS by_name
  FROM fo JOIN invoices i ON i.order_id = fo.id AND i.deleted_at IS NULL
  JOIN payments p ON p.invoice_id = i.id
  JOIN patients pa ON pa.id = fo.patient_id
  LEFT JOIN users u ON u.id = p.created_by
  WHERE p.kind = 'refund' AND p.deleted_at IS NULL
))";

// The amount is the due stored on the order, while still_due is what its invoice lacks now: a due
// of 500 on an invoice of 500 with 300 paid gives 500 and 200. An overpaid or missing invoice
// gives 0. Reading ao leaves out cancelled orders.
constexpr std::string_view kHandovers = R"(
, x AS (
  SELECT ao.id AS order_id, ao.order_no, pa.name AS patient, trim(coalesce(ao.handover_note, '')) AS reason,
         ao.handover_due AS amount, max(0, coalesce(inv.grand_total - inv.paid, 0)) AS still_due,
         ao.delivered_at AS at,
         (SELECT u.display_name FROM audit_log a JOIN users u ON u.id = a.user_id
          WHERE a.entity = 'orders' AND a.entity_id = ao.id AND a.action = 'orders.delivered'
          ORDER BY a.seq DESC LIMIT 1) AS by_name
  FROM ao JOIN patients pa ON pa.id = ao.patient_id LEFT JOIN inv ON inv.order_id = ao.id
  WHERE ao.handover_due > 0
))";

// The period's tables hold each set, made once: xc, xr and xh.
std::string_view set_rows(ExceptionSet set, RowSets sets) {
  const bool tables = sets == RowSets::tables;
  switch (set) {
    case ExceptionSet::cancellations: return tables ? "\n, x AS (SELECT * FROM xc)" : kCancellations;
    case ExceptionSet::refunds: return tables ? "\n, x AS (SELECT * FROM xr)" : kRefunds;
    case ExceptionSet::handovers: return tables ? "\n, x AS (SELECT * FROM xh)" : kHandovers;
  }
  // The cases above all return, so only a value outside the enum gets here.
  return kCancellations;
}

// Values differing only in letter case form one group, labelled by the
// smallest of them; empty and missing values form "(no reason given)".
std::string group_sql(ExceptionGroupColumn column) {
  // The name is pasted into the statement, so it comes from this fixed pair and not from a
  // caller's text. SQLite's built-in lower folds ASCII letters only: "Late" and "late" share a
  // group, while accented letters that differ in case stay apart.
  const std::string_view name = column == ExceptionGroupColumn::by_name ? "by_name" : "reason";
  return " SELECT coalesce(nullif(min(" + std::string(name) +
         "), ''), '(no reason given)') AS label, count(*) AS value1, coalesce(sum(amount), 0) AS value2\n"
         "FROM x GROUP BY lower(coalesce(" + std::string(name) + ", '')) ORDER BY count(*) DESC, sum(amount) DESC";
}

std::string set_sql(ExceptionSet set, RowSets sets, std::string_view select) {
  std::string own(set_rows(set, sets));
  own += select;
  return own;
}

}  // namespace

// An aggregate without GROUP BY gives one row even when x is empty, so one_row has a row to read;
// coalesce turns the null sums into 0.
BlockResult<CaseTotals> exception_totals(db::Connection& c, const AnalyticsParams& p, ExceptionSet set) {
  return one_row<CaseTotals>(
      c,
      set_sql(set, p.sets, " SELECT count(*) AS count, coalesce(sum(amount), 0) AS amount, "
                   "coalesce(sum(still_due), 0) AS still_due FROM x"),
      p);
}

BlockResult<std::vector<LabelValues>> exception_groups(db::Connection& c, const AnalyticsParams& p, ExceptionSet set,
                                                       ExceptionGroupColumn column) {
  return label_rows(c, set_sql(set, p.sets, group_sql(column)), p);
}

// Because of the limit, the list can be shorter than the count from exception_totals. Sorting by
// x.at uses the stored time, not the output column that shows a missing one as 0; SQLite puts
// nulls last in a descending sort.
BlockResult<std::vector<ExceptionRow>> exception_list(db::Connection& c, const AnalyticsParams& p, ExceptionSet set) {
  return all_rows<ExceptionRow>(c,
                                set_sql(set, p.sets, " SELECT coalesce(at, 0) AS at, order_id, order_no, patient, reason, "
                                             "by_name, amount, still_due FROM x ORDER BY x.at DESC LIMIT 200"),
                                p);
}

// The first statement that fails ends the run, and its error is returned instead of a partly
// filled reply.
BlockResult<ExceptionStats> query_exceptions(db::Connection& c, const AnalyticsParams& p) {
  using enum ExceptionSet;
  using enum ExceptionGroupColumn;
  ExceptionStats e;
  const CaseTotals cancelled = DV_TRY(exception_totals(c, p, cancellations));
  const CaseTotals refunded = DV_TRY(exception_totals(c, p, refunds));
  const CaseTotals unpaid = DV_TRY(exception_totals(c, p, handovers));
  e.cancelled = cancelled.count;
  e.cancelled_value = cancelled.amount;
  e.refunds = refunded.count;
  e.refund_amount = refunded.amount;
  e.unpaid = unpaid.count;
  e.unpaid_amount = unpaid.amount;
  e.unpaid_open = unpaid.still_due;
  e.cancel_reasons = DV_TRY(exception_groups(c, p, cancellations, reason));
  e.cancel_by = DV_TRY(exception_groups(c, p, cancellations, by_name));
  e.cancels = DV_TRY(exception_list(c, p, cancellations));
  e.refund_reasons = DV_TRY(exception_groups(c, p, refunds, reason));
  e.refund_by = DV_TRY(exception_groups(c, p, refunds, by_name));
  e.refund_list = DV_TRY(exception_list(c, p, refunds));
  // Handovers are not grouped by person, but the rows of their list still carry by_name.
  e.unpaid_reasons = DV_TRY(exception_groups(c, p, handovers, reason));
  e.unpaid_list = DV_TRY(exception_list(c, p, handovers));
  return e;
}

}  // namespace dv::analytics
