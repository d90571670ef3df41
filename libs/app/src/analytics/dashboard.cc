#include "dv/app/analytics/dashboard.h"

#include "dv/app/auth/session_check.h"

namespace dv::analytics {

BlockResult<Dashboard> query_dashboard(db::Connection& c, const DashboardPeriods& periods, const Clock& clock) {
  const AnalyticsParams& p = periods.current;
  Dashboard d;
  d.days = periods.days;
  d.kpis = DV_TRY(query_kpis(c, p));
  d.previous = DV_TRY(query_kpis(c, periods.previous));
  d.daily = DV_TRY(query_daily(c, p));
  d.heatmap = DV_TRY(query_heatmap(c, p));
  d.tests = DV_TRY(query_tests(c, p));
  d.packages = DV_TRY(query_packages(c, p));
  d.pay_modes = DV_TRY(query_pay_modes(c, p));
  d.doctors = DV_TRY(query_doctors(c, p));
  d.doctor_tests = DV_TRY(query_doctor_tests(c, p));
  d.doctor_daily = DV_TRY(query_doctor_daily(c, p));
  d.patients = DV_TRY(query_patient_mix(c, p));
  d.quality = DV_TRY(query_quality(c, p));
  d.operations = DV_TRY(query_operations(c, p, clock.now_ms()));
  d.exceptions = DV_TRY(query_exceptions(c, p));
  return d;
}

Result<Dashboard> run_analytics(app::AppCore& app, std::string_view token, const AnalyticsQuery& query) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::reports_finance));
  const DashboardPeriods periods = DV_TRY(check_analytics_query(query));
  // One read transaction: every block sees the same database, and writers
  // on the locked connection go on meanwhile.
  return app.snapshots.with_snapshot([&](db::Connection& c) -> Result<Dashboard> {
    return DV_TRY(query_dashboard(c, periods, app.clock));
  });
}

void write_json(json::Writer& w, const Dashboard& d) {
  w.begin_object().member("days", d.days);
  write_kpis(w, "kpis", d.kpis);
  write_kpis(w, "previous", d.previous);
  write_daily(w, d.daily);
  write_heatmap(w, d.heatmap);
  write_tests(w, d.tests);
  write_named_counts(w, "packages", d.packages);
  write_named_counts(w, "pay_modes", d.pay_modes);
  write_doctors(w, d.doctors);
  write_doctor_tests(w, d.doctor_tests);
  write_doctor_daily(w, d.doctor_daily);
  write_patients(w, d.patients);
  write_quality(w, d.quality);
  write_operations(w, d.operations);
  write_exceptions(w, d.exceptions);
  w.end_object();
}

}  // namespace dv::analytics
