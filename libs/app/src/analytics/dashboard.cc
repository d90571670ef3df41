#include "dv/app/analytics/dashboard.h"

#include "dv/app/analytics/period_tables.h"

namespace dv::analytics {

namespace {

// The blocks after the two key-figure calls, in the order of the reply.
BlockResult<void> run_period_blocks(db::Connection& c, const AnalyticsParams& p, const Clock& clock, Dashboard& d) {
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
  return {};
}

}  // namespace

BlockResult<Dashboard> query_dashboard(db::Connection& c, const DashboardPeriods& periods, const Clock& clock,
                                       ResultFigures figures) {
  // The previous period's key figures get their own tables, dropped before
  // the current period's are built under the same names.
  Dashboard d;
  d.days = periods.days;
  {
    auto tables = DV_TRY(PeriodTables::build(c, periods.previous, figures, PeriodTables::Use::key_figures));
    d.previous = DV_TRY(query_kpis(c, tables.params()));
  }
  auto tables = DV_TRY(PeriodTables::build(c, periods.current, figures));
  d.kpis = DV_TRY(query_kpis(c, tables.params()));
  DV_TRY(run_period_blocks(c, tables.params(), clock, d));
  return d;
}

BlockResult<Dashboard> query_dashboard_by_prefix(db::Connection& c, const DashboardPeriods& periods,
                                                 const Clock& clock) {
  AnalyticsParams current = periods.current;
  AnalyticsParams previous = periods.previous;
  current.sets = previous.sets = RowSets::prefix;
  Dashboard d;
  d.days = periods.days;
  d.kpis = DV_TRY(query_kpis(c, current));
  d.previous = DV_TRY(query_kpis(c, previous));
  DV_TRY(run_period_blocks(c, current, clock, d));
  return d;
}

Result<Dashboard> run_analytics(app::AppCore& app, const auth::Actor&, AnalyticsQuery query) {
  const DashboardPeriods periods = DV_TRY(check_analytics_query(query));
  // One read transaction: every block sees the same database, and writers
  // on the locked connection go on meanwhile.
  return app.snapshots.with_snapshot([&](db::Connection& c) -> Result<Dashboard> {
    return DV_TRY(query_dashboard(c, periods, app.clock));
  });
}

Result<Dashboard> run_analytics(app::AppCore& app, std::string_view token, const AnalyticsQuery& query) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::reports_finance));
  return run_analytics(app, actor, query);
}

}  // namespace dv::analytics
