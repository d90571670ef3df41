#include "dv/app/analytics/people_blocks.h"

namespace dv::analytics {
namespace {

// Age groups by the stored age in days (13, 18, 41 and 61 years of 365 days).
constexpr std::string_view kAges = R"(SELECT g, count(*), 0 FROM (
  SELECT CASE WHEN p.age_days < 4745 THEN '0–12' WHEN p.age_days < 6570 THEN '13–17'
              WHEN p.age_days < 14965 THEN '18–40' WHEN p.age_days < 22265 THEN '41–60' ELSE '60+' END AS g,
         CASE WHEN p.age_days < 4745 THEN 1 WHEN p.age_days < 6570 THEN 2
              WHEN p.age_days < 14965 THEN 3 WHEN p.age_days < 22265 THEN 4 ELSE 5 END AS o
  FROM patients p WHERE p.id IN (SELECT patient_id FROM ao))
GROUP BY g ORDER BY min(o))";

constexpr std::string_view kResultFigures = R"(SELECT count(*), coalesce(sum(r.flag IN ('low','high','abnormal')),0),
       coalesce(sum(r.flag IN ('critical_low','critical_high')),0), coalesce(sum(r.source = 'analyzer'),0)
FROM results r JOIN ft ON r.order_id = ft.order_id AND r.order_test_id = ft.id
WHERE r.deleted_at IS NULL AND r.value <> '')";
constexpr std::string_view kResultFiguresFromTables =
    "SELECT coalesce(sum(valued),0), coalesce(sum(abnormal),0), coalesce(sum(critical),0), "
    "coalesce(sum(by_analyzer),0) FROM fr";

// Tests entered per person: results typed or accepted, not calculated.
constexpr std::string_view kEntered = R"(
, en AS (SELECT r.entered_by AS uid, count(DISTINCT r.order_test_id) AS n
         FROM results r JOIN ft ON r.order_id = ft.order_id AND r.order_test_id = ft.id
         WHERE r.deleted_at IS NULL AND r.source <> 'calc' AND r.entered_by IS NOT NULL GROUP BY r.entered_by))";
constexpr std::string_view kEnteredFromTables = R"(
, en AS (SELECT entered_by AS uid, count(DISTINCT order_test_id) AS n
         FROM fr WHERE entered > 0 AND entered_by IS NOT NULL GROUP BY entered_by))";

}  // namespace

BlockResult<PatientMix> query_patient_mix(db::Connection& c, const AnalyticsParams& p) {
  PatientMix m;
  {
    auto st = DV_TRY(block_statement(c, R"(SELECT sum(p.sex = 'male'), sum(p.sex = 'female'), sum(p.sex = 'other')
FROM patients p WHERE p.id IN (SELECT patient_id FROM ao))",
                                     p));
    DV_TRY(first_row(st));
    m.male = DV_TRY(st.get_opt_int(0)).value_or(0);
    m.female = DV_TRY(st.get_opt_int(1)).value_or(0);
    m.other = DV_TRY(st.get_opt_int(2)).value_or(0);
  }
  {
    auto st = DV_TRY(block_statement(c, kAges, p));
    m.ages = DV_TRY(map_label_values(st));
  }
  auto st = DV_TRY(block_statement(c, "SELECT avg(grand_total) FROM inv", p));
  DV_TRY(first_row(st));
  m.avg_bill = DV_TRY(opt_real(st, 0));
  return m;
}

BlockResult<QualityStats> query_quality(db::Connection& c, const AnalyticsParams& p) {
  QualityStats q;
  auto samples = DV_TRY(one_row_ints(c, R"(SELECT count(*), coalesce(sum(s.status = 'rejected'),0)
FROM samples s JOIN fo ON fo.id = s.order_id WHERE s.deleted_at IS NULL)",
                                p, 2));
  q.samples = samples[0];
  q.rejected = samples[1];
  {
    auto st = DV_TRY(block_statement(c, R"(SELECT coalesce(nullif(trim(s.reject_reason),''),'(no reason)'), count(*), 0
FROM samples s JOIN fo ON fo.id = s.order_id
WHERE s.deleted_at IS NULL AND s.status = 'rejected'
GROUP BY 1 ORDER BY 2 DESC LIMIT 8)",
                                     p));
    q.reject_reasons = DV_TRY(map_label_values(st));
  }
  // The order id lets the join use the results' index on order_id; from the
  // period's tables, fr holds the same counts.
  auto results = DV_TRY(one_row_ints(c, p.sets == RowSets::tables ? kResultFiguresFromTables : kResultFigures, p, 4));
  q.results = results[0];
  q.abnormal = results[1];
  q.critical = results[2];
  q.by_analyzer = results[3];
  auto audit = DV_TRY(one_row_ints(c, R"(SELECT coalesce(sum(a.action = 'results.amend'),0),
       coalesce(sum(a.action = 'results.send_back'),0)
FROM audit_log a WHERE a.entity = 'orders' AND a.entity_id IN (SELECT id FROM fo))",
                              p, 2));
  q.amendments = audit[0];
  q.send_backs = audit[1];
  auto qc = DV_TRY(one_row_ints(c, R"(SELECT count(*), coalesce(sum(rejected),0) FROM qc_runs
WHERE deleted_at IS NULL AND at >= :from AND at < :to)",
                           p, 2));
  q.qc_runs = qc[0];
  q.qc_rejected = qc[1];
  auto st = DV_TRY(block_statement(c, R"(SELECT outsourced_to, count(*), count(external_received_at),
       avg(CASE WHEN external_received_at IS NOT NULL AND outsourced_at IS NOT NULL
                THEN (external_received_at - outsourced_at) / 86400000.0 END)
FROM ft WHERE outsourced_to IS NOT NULL GROUP BY outsourced_to ORDER BY 2 DESC)",
                                   p));
  while (DV_TRY(st.step())) {
    q.outsourced.push_back({DV_TRY(st.get_text(0)), DV_TRY(st.get_int(1)), DV_TRY(st.get_int(2)),
                            DV_TRY(opt_real(st, 3))});
  }
  return q;
}

BlockResult<OperationsStats> query_operations(db::Connection& c, const AnalyticsParams& p, std::int64_t now) {
  OperationsStats o;
  {
    auto st = DV_TRY(block_statement(c, R"(SELECT coalesce(nullif(trim(cancel_reason),''),'(no reason)'), count(*), 0
FROM fo WHERE status = 'cancelled' GROUP BY 1 ORDER BY 2 DESC LIMIT 8)",
                                     p));
    o.cancel_reasons = DV_TRY(map_label_values(st));
  }
  auto handovers = DV_TRY(one_row_ints(c, "SELECT count(*), coalesce(sum(handover_due),0) FROM ao WHERE handover_due > 0",
                                  p, 2));
  o.unpaid_handovers = handovers[0];
  o.unpaid_handover_amount = handovers[1];
  {
    // Work per person counted in one grouped pass each, then joined to the
    // users; people without work are left out.
    auto st = DV_TRY(block_statement(c, std::string(p.sets == RowSets::tables ? kEnteredFromTables : kEntered) + R"(
, vf AS (SELECT verified_by AS uid, count(*) AS n FROM ao WHERE verified_by IS NOT NULL GROUP BY verified_by)
SELECT u.display_name, coalesce(en.n,0), coalesce(vf.n,0)
FROM users u LEFT JOIN en ON en.uid = u.id LEFT JOIN vf ON vf.uid = u.id
WHERE en.n > 0 OR vf.n > 0
ORDER BY 2 DESC)",
                                     p));
    o.staff = DV_TRY(map_label_values(st));
  }
  auto st = DV_TRY(block_statement(c, R"(SELECT ao.id, ao.order_no, p.name, (:now - ao.ordered_at) / 60000 - m.tat
FROM ao JOIN patients p ON p.id = ao.patient_id
JOIN (SELECT order_id, max(tat_minutes) AS tat FROM ft GROUP BY order_id) m ON m.order_id = ao.id
WHERE ao.status IN ('queue','testing','awaiting_verification') AND m.tat > 0
  AND (:now - ao.ordered_at) / 60000 > m.tat
ORDER BY 4 DESC LIMIT 15)",
                                   p));
  DV_TRY(st.bind(":now", now));
  while (DV_TRY(st.step())) {
    o.overdue.push_back({DV_TRY(st.get_text(0)), DV_TRY(st.get_text(1)), DV_TRY(st.get_text(2)), DV_TRY(st.get_int(3))});
  }
  return o;
}

void write_patients(json::Writer& w, const PatientMix& m) {
  w.key("patients").begin_object().member("male", m.male).member("female", m.female).member("other", m.other);
  write_named_counts(w, "ages", m.ages);
  w.member("avg_bill", m.avg_bill).end_object();
}

void write_quality(json::Writer& w, const QualityStats& q) {
  w.key("quality").begin_object().member("samples", q.samples).member("rejected", q.rejected);
  write_named_counts(w, "reject_reasons", q.reject_reasons);
  w.member("results", q.results).member("abnormal", q.abnormal).member("critical", q.critical);
  w.member("by_analyzer", q.by_analyzer).member("amendments", q.amendments).member("send_backs", q.send_backs);
  w.member("qc_runs", q.qc_runs).member("qc_rejected", q.qc_rejected);
  w.key("outsourced").begin_array();
  for (const auto& l : q.outsourced) {
    w.begin_object().member("lab", l.lab).member("sent", l.sent).member("received", l.received);
    w.member("avg_days", l.avg_days).end_object();
  }
  w.end_array().end_object();
}

void write_operations(json::Writer& w, const OperationsStats& o) {
  w.key("operations").begin_object();
  write_named_counts(w, "cancel_reasons", o.cancel_reasons);
  w.member("unpaid_handovers", o.unpaid_handovers).member("unpaid_handover_amount", o.unpaid_handover_amount);
  write_label_values(w, "staff", o.staff, "name", "tests_entered", "verified");
  w.key("overdue").begin_array();
  for (const auto& r : o.overdue) {
    w.begin_object().member("order_id", r.order_id).member("order_no", r.order_no);
    w.member("patient_name", r.patient_name).member("minutes_late", r.minutes_late).end_object();
  }
  w.end_array().end_object();
}

}  // namespace dv::analytics
