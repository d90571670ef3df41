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

std::string_view set_sql(ExceptionSet set) {
  switch (set) {
    case ExceptionSet::cancellations: return kCancellations;
    case ExceptionSet::refunds: return kRefunds;
    case ExceptionSet::handovers: return kHandovers;
  }
  return kCancellations;
}

// Values differing only in letter case form one group, labelled by the
// smallest of them; empty and missing values form "(no reason given)".
std::string_view group_sql(ExceptionGroupColumn column) {
  switch (column) {
    case ExceptionGroupColumn::reason:
      return " SELECT coalesce(nullif(min(reason), ''), '(no reason given)'), count(*), coalesce(sum(amount), 0)\n"
             "FROM x GROUP BY lower(coalesce(reason, '')) ORDER BY count(*) DESC, sum(amount) DESC";
    case ExceptionGroupColumn::by_name:
      return " SELECT coalesce(nullif(min(by_name), ''), '(no reason given)'), count(*), coalesce(sum(amount), 0)\n"
             "FROM x GROUP BY lower(coalesce(by_name, '')) ORDER BY count(*) DESC, sum(amount) DESC";
  }
  return {};
}

db::SqlResult<db::Statement> set_statement(db::Connection& c, const AnalyticsParams& p, ExceptionSet set,
                                           std::string_view select) {
  std::string own(set_sql(set));
  own += select;
  return block_statement(c, own, p);
}

BlockResult<std::int64_t> still_owed(db::Connection& c, const AnalyticsParams& p) {
  auto st = DV_TRY(set_statement(c, p, ExceptionSet::handovers, " SELECT coalesce(sum(still_due), 0) FROM x"));
  DV_TRY(first_row(st));
  return DV_TRY(st.get_int(0));
}

void write_reason_counts(json::Writer& w, std::string_view key, const std::vector<LabelValues>& rows) {
  write_label_values(w, key, rows, "reason", "count", "amount");
}

void write_exception_rows(json::Writer& w, std::string_view key, const std::vector<ExceptionRow>& rows) {
  w.key(key).begin_array();
  for (const auto& r : rows) {
    w.begin_object().member("at", r.at).member("order_id", r.order_id).member("order_no", r.order_no);
    w.member("patient", r.patient).member("reason", r.reason).member("by", r.by).member("amount", r.amount);
    w.member("still_due", r.still_due).end_object();
  }
  w.end_array();
}

}  // namespace

BlockResult<std::pair<std::int64_t, std::int64_t>> exception_totals(db::Connection& c, const AnalyticsParams& p,
                                                                    ExceptionSet set) {
  auto st = DV_TRY(set_statement(c, p, set, " SELECT count(*), coalesce(sum(amount), 0) FROM x"));
  DV_TRY(first_row(st));
  return std::pair{DV_TRY(st.get_int(0)), DV_TRY(st.get_int(1))};
}

BlockResult<std::vector<LabelValues>> exception_groups(db::Connection& c, const AnalyticsParams& p, ExceptionSet set,
                                                       ExceptionGroupColumn column) {
  auto st = DV_TRY(set_statement(c, p, set, group_sql(column)));
  return map_label_values(st);
}

BlockResult<std::vector<ExceptionRow>> exception_list(db::Connection& c, const AnalyticsParams& p, ExceptionSet set) {
  auto st = DV_TRY(set_statement(c, p, set,
                                 " SELECT coalesce(at, 0), order_id, order_no, patient, reason, by_name, amount, "
                                 "still_due FROM x ORDER BY at DESC LIMIT 200"));
  std::vector<ExceptionRow> rows;
  while (DV_TRY(st.step())) {
    rows.push_back({DV_TRY(st.get_int(0)), DV_TRY(st.get_text(1)), DV_TRY(st.get_text(2)), DV_TRY(st.get_text(3)),
                    DV_TRY(st.get_text(4)), DV_TRY(st.get_opt_text(5)), DV_TRY(st.get_int(6)), DV_TRY(st.get_int(7))});
  }
  return rows;
}

BlockResult<ExceptionStats> query_exceptions(db::Connection& c, const AnalyticsParams& p) {
  using enum ExceptionSet;
  using enum ExceptionGroupColumn;
  ExceptionStats e;
  std::tie(e.cancelled, e.cancelled_value) = DV_TRY(exception_totals(c, p, cancellations));
  std::tie(e.refunds, e.refund_amount) = DV_TRY(exception_totals(c, p, refunds));
  std::tie(e.unpaid, e.unpaid_amount) = DV_TRY(exception_totals(c, p, handovers));
  e.unpaid_open = DV_TRY(still_owed(c, p));
  e.cancel_reasons = DV_TRY(exception_groups(c, p, cancellations, reason));
  e.cancel_by = DV_TRY(exception_groups(c, p, cancellations, by_name));
  e.cancels = DV_TRY(exception_list(c, p, cancellations));
  e.refund_reasons = DV_TRY(exception_groups(c, p, refunds, reason));
  e.refund_by = DV_TRY(exception_groups(c, p, refunds, by_name));
  e.refund_list = DV_TRY(exception_list(c, p, refunds));
  e.unpaid_reasons = DV_TRY(exception_groups(c, p, handovers, reason));
  e.unpaid_list = DV_TRY(exception_list(c, p, handovers));
  return e;
}

void write_exceptions(json::Writer& w, const ExceptionStats& e) {
  w.key("exceptions").begin_object();
  w.member("cancelled", e.cancelled).member("cancelled_value", e.cancelled_value);
  write_reason_counts(w, "cancel_reasons", e.cancel_reasons);
  write_reason_counts(w, "cancel_by", e.cancel_by);
  write_exception_rows(w, "cancels", e.cancels);
  w.member("refunds", e.refunds).member("refund_amount", e.refund_amount);
  write_reason_counts(w, "refund_reasons", e.refund_reasons);
  write_reason_counts(w, "refund_by", e.refund_by);
  write_exception_rows(w, "refund_list", e.refund_list);
  w.member("unpaid", e.unpaid).member("unpaid_amount", e.unpaid_amount).member("unpaid_open", e.unpaid_open);
  write_reason_counts(w, "unpaid_reasons", e.unpaid_reasons);
  write_exception_rows(w, "unpaid_list", e.unpaid_list);
  w.end_object();
}

}  // namespace dv::analytics
