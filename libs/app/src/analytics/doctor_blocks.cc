#include "dv/app/analytics/doctor_blocks.h"

#include "dv/app/analytics/mix_blocks.h"

namespace dv::analytics {

BlockResult<std::vector<DoctorRow>> query_doctors(db::Connection& c, const AnalyticsParams& p) {
  // Tests counted per order once, then summed per doctor.
  auto st = DV_TRY(block_statement(c, R"(
, fc AS (SELECT order_id, count(*) AS n FROM ft GROUP BY order_id)
SELECT ao.referrer_id, coalesce(rf.name, 'Self / walk-in'), count(*), count(DISTINCT ao.patient_id),
       coalesce(sum(fc.n),0), coalesce(sum(inv.subtotal),0), coalesce(sum(inv.discount),0),
       coalesce(sum(inv.grand_total),0), coalesce(sum(inv.paid),0), max(ao.ordered_at)
FROM ao LEFT JOIN referrers rf ON rf.id = ao.referrer_id
LEFT JOIN inv ON inv.order_id = ao.id
LEFT JOIN fc ON fc.order_id = ao.id
GROUP BY ao.referrer_id ORDER BY 8 DESC)",
                                   p));
  std::vector<DoctorRow> rows;
  while (DV_TRY(st.step())) {
    DoctorRow r;
    r.referrer_id = DV_TRY(st.get_opt_text(0));
    r.name = DV_TRY(st.get_text(1));
    r.orders = DV_TRY(st.get_int(2));
    r.patients = DV_TRY(st.get_int(3));
    r.tests = DV_TRY(st.get_int(4));
    r.gross = DV_TRY(st.get_int(5));
    r.discount = DV_TRY(st.get_int(6));
    r.billed = DV_TRY(st.get_int(7));
    r.collected = DV_TRY(st.get_int(8));
    r.last_order_at = DV_TRY(st.get_int(9));
    rows.push_back(std::move(r));
  }
  return rows;
}

BlockResult<std::vector<DoctorTestRow>> query_doctor_tests(db::Connection& c, const AnalyticsParams& p) {
  auto st = DV_TRY(block_statement(c, test_line_prices(p) + R"(
SELECT ao.referrer_id, ft.test_id, ft.name, ft.category, ft.sample_type, count(*),
       coalesce(sum(lp.price),0), sum(lp.order_id IS NULL)
FROM ft JOIN ao ON ao.id = ft.order_id
LEFT JOIN lp ON lp.order_id = ft.order_id AND lp.test_id = ft.test_id
GROUP BY ao.referrer_id, ft.test_id ORDER BY count(*) DESC)",
                                   p));
  std::vector<DoctorTestRow> rows;
  while (DV_TRY(st.step())) {
    DoctorTestRow r;
    r.referrer_id = DV_TRY(st.get_opt_text(0));
    r.test_id = DV_TRY(st.get_text(1));
    r.name = DV_TRY(st.get_text(2));
    r.category = DV_TRY(st.get_text(3));
    r.sample_type = DV_TRY(st.get_text(4));
    r.count = DV_TRY(st.get_int(5));
    r.billed = DV_TRY(st.get_int(6));
    r.in_package = DV_TRY(st.get_int(7));
    rows.push_back(std::move(r));
  }
  return rows;
}

BlockResult<std::vector<DoctorDayRow>> query_doctor_daily(db::Connection& c, const AnalyticsParams& p) {
  auto st = DV_TRY(block_statement(c,
                                   "SELECT ao.referrer_id, " + sql_lab_day("ao.ordered_at") +
                                       ", count(*), coalesce(sum(inv.grand_total),0) FROM ao LEFT JOIN inv ON "
                                       "inv.order_id = ao.id GROUP BY 1, 2 ORDER BY 2",
                                   p));
  std::vector<DoctorDayRow> rows;
  while (DV_TRY(st.step())) {
    rows.push_back({DV_TRY(st.get_opt_text(0)), DV_TRY(st.get_text(1)), DV_TRY(st.get_int(2)), DV_TRY(st.get_int(3))});
  }
  return rows;
}

void write_doctors(json::Writer& w, const std::vector<DoctorRow>& rows) {
  w.key("doctors").begin_array();
  for (const auto& r : rows) {
    w.begin_object().member("referrer_id", r.referrer_id).member("name", r.name).member("orders", r.orders);
    w.member("patients", r.patients).member("tests", r.tests).member("gross", r.gross);
    w.member("discount", r.discount).member("billed", r.billed).member("collected", r.collected);
    w.member("last_order_at", r.last_order_at).end_object();
  }
  w.end_array();
}

void write_doctor_tests(json::Writer& w, const std::vector<DoctorTestRow>& rows) {
  w.key("doctor_tests").begin_array();
  for (const auto& r : rows) {
    w.begin_object().member("referrer_id", r.referrer_id).member("test_id", r.test_id).member("name", r.name);
    w.member("category", r.category).member("sample_type", r.sample_type).member("count", r.count);
    w.member("billed", r.billed).member("in_package", r.in_package).end_object();
  }
  w.end_array();
}

void write_doctor_daily(json::Writer& w, const std::vector<DoctorDayRow>& rows) {
  w.key("doctor_daily").begin_array();
  for (const auto& r : rows) {
    w.begin_object().member("referrer_id", r.referrer_id).member("day", r.day).member("orders", r.orders);
    w.member("billed", r.billed).end_object();
  }
  w.end_array();
}

}  // namespace dv::analytics
