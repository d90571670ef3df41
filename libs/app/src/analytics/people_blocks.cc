#include "dv/app/analytics/people_blocks.h"

namespace dv::analytics {
namespace {

// Age groups by the stored age in days (13, 18, 41 and 61 years of 365 days).
constexpr std::string_view kAges = R"(SELECT g AS label, count(*) AS value1, 0 AS value2 FROM (
  SELECT CASE WHEN p.age_days < 4745 THEN '0–12' WHEN p.age_days < 6570 THEN '13–17'
              WHEN p.age_days < 14965 THEN '18–40' WHEN p.age_days < 22265 THEN '41–60' ELSE '60+' END AS g,
         CASE WHEN p.age_days < 4745 THEN 1 WHEN p.age_days < 6570 THEN 2
              WHEN p.age_days < 14965 THEN 3 WHEN p.age_days < 22265 THEN 4 ELSE 5 END AS o
  FROM patients p WHERE p.id IN (SELECT patient_id FROM ao))
GROUP BY g ORDER BY min(o))";

// The patients by sex and the average bill, each its own one-row aggregate.
constexpr std::string_view kPatientFigures = R"(SELECT * FROM
  (SELECT coalesce(sum(p.sex = 'male'),0) AS male, coalesce(sum(p.sex = 'female'),0) AS female,
          coalesce(sum(p.sex = 'other'),0) AS other
   FROM patients p WHERE p.id IN (SELECT patient_id FROM ao)),
  (SELECT avg(grand_total) AS avg_bill FROM inv))";
// The same from the period's tables, where pt holds the patients.
constexpr std::string_view kAgesFromTables = R"(SELECT g AS label, count(*) AS value1, 0 AS value2 FROM (
  SELECT CASE WHEN p.age_days < 4745 THEN '0–12' WHEN p.age_days < 6570 THEN '13–17'
              WHEN p.age_days < 14965 THEN '18–40' WHEN p.age_days < 22265 THEN '41–60' ELSE '60+' END AS g,
         CASE WHEN p.age_days < 4745 THEN 1 WHEN p.age_days < 6570 THEN 2
              WHEN p.age_days < 14965 THEN 3 WHEN p.age_days < 22265 THEN 4 ELSE 5 END AS o
  FROM pt p)
GROUP BY g ORDER BY min(o))";
constexpr std::string_view kPatientFiguresFromTables = R"(SELECT * FROM
  (SELECT coalesce(sum(p.sex = 'male'),0) AS male, coalesce(sum(p.sex = 'female'),0) AS female,
          coalesce(sum(p.sex = 'other'),0) AS other
   FROM pt p),
  (SELECT avg(grand_total) AS avg_bill FROM inv))";

// The quality figures, each its own one-row aggregate, around the result
// counts. The order id lets the join use the results' index on order_id.
constexpr std::string_view kQualityBefore = R"(SELECT * FROM
  (SELECT count(*) AS samples, coalesce(sum(s.status = 'rejected'),0) AS rejected
   FROM samples s JOIN fo ON fo.id = s.order_id WHERE s.deleted_at IS NULL),
  ()";
constexpr std::string_view kResultFigures = R"(SELECT count(*) AS results,
          coalesce(sum(r.flag IN ('low','high','abnormal')),0) AS abnormal,
          coalesce(sum(r.flag IN ('critical_low','critical_high')),0) AS critical,
          coalesce(sum(r.source = 'analyzer'),0) AS by_analyzer
   FROM results r JOIN ft ON r.order_id = ft.order_id AND r.order_test_id = ft.id
   WHERE r.deleted_at IS NULL AND r.value <> '')";

constexpr std::string_view kQualityAfter = R"(),
  (SELECT coalesce(sum(a.action = 'results.amend'),0) AS amendments,
          coalesce(sum(a.action = 'results.send_back'),0) AS send_backs
   FROM audit_log a WHERE a.entity = 'orders' AND a.entity_id IN (SELECT id FROM fo)),
  (SELECT count(*) AS qc_runs, coalesce(sum(rejected),0) AS qc_rejected FROM qc_runs
   WHERE deleted_at IS NULL AND at >= :from AND at < :to))";

// The same from the period's tables: the samples from sm, the result
// counts from fr and the audit entries from fa.
constexpr std::string_view kQualityFromTables = R"(SELECT * FROM
  (SELECT count(*) AS samples, coalesce(sum(status = 'rejected'),0) AS rejected FROM sm),
  (SELECT coalesce(sum(valued),0) AS results, coalesce(sum(abnormal),0) AS abnormal,
          coalesce(sum(critical),0) AS critical, coalesce(sum(by_analyzer),0) AS by_analyzer FROM fr),
  (SELECT coalesce(sum(action = 'results.amend'),0) AS amendments,
          coalesce(sum(action = 'results.send_back'),0) AS send_backs FROM fa),
  (SELECT count(*) AS qc_runs, coalesce(sum(rejected),0) AS qc_rejected FROM qc_runs
   WHERE deleted_at IS NULL AND at >= :from AND at < :to))";

// Tests entered per person: results typed or accepted, not calculated.
constexpr std::string_view kEntered = R"(
, en AS (SELECT r.entered_by AS uid, count(DISTINCT r.order_test_id) AS n
         FROM results r JOIN ft ON r.order_id = ft.order_id AND r.order_test_id = ft.id
         WHERE r.deleted_at IS NULL AND r.source <> 'calc' AND r.entered_by IS NOT NULL GROUP BY r.entered_by))";
constexpr std::string_view kEnteredFromTables = R"(
, en AS (SELECT entered_by AS uid, count(DISTINCT order_test_id) AS n
         FROM fr WHERE entered > 0 AND entered_by IS NOT NULL GROUP BY entered_by))";

// The eight commonest trimmed texts of a column, blank ones as "(no
// reason)"; `rows` is the FROM and WHERE of the cases.
std::string reasons_sql(std::string_view column, std::string_view rows) {
  return "SELECT coalesce(nullif(trim(" + std::string(column) + "),''),'(no reason)') AS label, count(*) AS value1, " +
         "0 AS value2\n" + std::string(rows) + "\nGROUP BY 1 ORDER BY 2 DESC LIMIT 8";
}

}  // namespace

BlockResult<PatientMix> query_patient_mix(db::Connection& c, const AnalyticsParams& p) {
  const bool tables = p.sets == RowSets::tables;
  PatientMix m = DV_TRY(one_row<PatientMix>(c, tables ? kPatientFiguresFromTables : kPatientFigures, p));
  m.ages = DV_TRY(label_rows(c, tables ? kAgesFromTables : kAges, p));
  return m;
}

BlockResult<QualityStats> query_quality(db::Connection& c, const AnalyticsParams& p) {
  const bool tables = p.sets == RowSets::tables;
  const std::string figures =
      tables ? std::string(kQualityFromTables)
             : std::string(kQualityBefore) + std::string(kResultFigures) + std::string(kQualityAfter);
  QualityStats q = DV_TRY(one_row<QualityStats>(c, figures, p));
  q.reject_reasons = DV_TRY(label_rows(
      c,
      tables ? reasons_sql("reject_reason", "FROM sm WHERE status = 'rejected'")
             : reasons_sql("s.reject_reason", "FROM samples s JOIN fo ON fo.id = s.order_id\n"
                                              "WHERE s.deleted_at IS NULL AND s.status = 'rejected'"),
      p));
  q.outsourced = DV_TRY(all_rows<OutsideLab>(c, R"(SELECT outsourced_to AS lab, count(*) AS sent,
       count(external_received_at) AS received,
       avg(CASE WHEN external_received_at IS NOT NULL AND outsourced_at IS NOT NULL
                THEN (external_received_at - outsourced_at) / 86400000.0 END) AS avg_days
FROM ft WHERE outsourced_to IS NOT NULL GROUP BY outsourced_to ORDER BY 2 DESC)",
                                             p));
  return q;
}

BlockResult<OperationsStats> query_operations(db::Connection& c, const AnalyticsParams& p, std::int64_t now) {
  OperationsStats o = DV_TRY(one_row<OperationsStats>(
      c, "SELECT count(*) AS unpaid_handovers, coalesce(sum(handover_due),0) AS unpaid_handover_amount FROM ao "
         "WHERE handover_due > 0",
      p));
  o.cancel_reasons = DV_TRY(label_rows(c, reasons_sql("cancel_reason", "FROM fo WHERE status = 'cancelled'"), p));
  // Work per person counted in one grouped pass each, then joined to the
  // users; people without work are left out.
  o.staff = DV_TRY(label_rows(c, std::string(p.sets == RowSets::tables ? kEnteredFromTables : kEntered) + R"(
, vf AS (SELECT verified_by AS uid, count(*) AS n FROM ao WHERE verified_by IS NOT NULL GROUP BY verified_by)
SELECT u.display_name AS label, coalesce(en.n,0) AS value1, coalesce(vf.n,0) AS value2
FROM users u LEFT JOIN en ON en.uid = u.id LEFT JOIN vf ON vf.uid = u.id
WHERE en.n > 0 OR vf.n > 0
ORDER BY 2 DESC)",
                              p));
  // Each order's target: oa of the period's tables, else from ft.
  auto st = DV_TRY(block_statement(c, std::string(R"(SELECT ao.id AS order_id, ao.order_no, p.name AS patient_name,
       (:now - ao.ordered_at) / 60000 - m.tat AS minutes_late
FROM ao JOIN patients p ON p.id = ao.patient_id
JOIN )") + (p.sets == RowSets::tables ? "oa" : "(SELECT order_id, max(tat_minutes) AS tat FROM ft GROUP BY order_id)") +
                                                       R"( m ON m.order_id = ao.id
WHERE ao.status IN ('queue','testing','awaiting_verification') AND m.tat > 0
  AND (:now - ao.ordered_at) / 60000 > m.tat
ORDER BY 4 DESC LIMIT 15)",
                                   p));
  DV_TRY(st.bind(":now", now));
  o.overdue = DV_TRY(storage::read_rows<OverdueOrder>(st));
  return o;
}

}  // namespace dv::analytics
