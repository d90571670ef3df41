#pragma once
// The analytics dashboard: every block of one span, read from one snapshot
// of the database without holding the database lock.
#include <cstdint>
#include <string_view>
#include <vector>

#include "dv/app/analytics/analytics_query.h"
#include "dv/app/analytics/doctor_blocks.h"
#include "dv/app/analytics/exception_blocks.h"
#include "dv/app/analytics/mix_blocks.h"
#include "dv/app/analytics/people_blocks.h"
#include "dv/app/analytics/sales_blocks.h"
#include "dv/app/app_core.h"
#include "dv/app/auth/session_check.h"

namespace dv::analytics {

struct Dashboard {
  std::uint32_t days = 0;
  Kpis kpis;
  Kpis previous;
  std::vector<DailyRow> daily;
  std::vector<HeatCell> heatmap;
  std::vector<TestRow> tests;
  std::vector<LabelValues> packages;
  std::vector<LabelValues> pay_modes;
  std::vector<DoctorRow> doctors;
  std::vector<DoctorTestRow> doctor_tests;
  std::vector<DoctorDayRow> doctor_daily;
  PatientMix patients;
  QualityStats quality;
  OperationsStats operations;
  ExceptionStats exceptions;
};

// The reply of `analytics`.
constexpr auto declare_record(record::Of<Dashboard>) {
  using namespace record::fields;
  using namespace record::codec;
  using D = Dashboard;
  return record::table<D>(
      "Dashboard", u32("days", &D::days), field<Record<Kpis>>("kpis", &D::kpis),
      field<Record<Kpis>>("previous", &D::previous), field<List<Record<DailyRow>>>("daily", &D::daily),
      field<List<Record<HeatCell>>>("heatmap", &D::heatmap), field<List<Record<TestRow>>>("tests", &D::tests),
      field<NamedCounts>("packages", &D::packages), field<NamedCounts>("pay_modes", &D::pay_modes),
      field<List<Record<DoctorRow>>>("doctors", &D::doctors),
      field<List<Record<DoctorTestRow>>>("doctor_tests", &D::doctor_tests),
      field<List<Record<DoctorDayRow>>>("doctor_daily", &D::doctor_daily),
      field<Record<PatientMix>>("patients", &D::patients), field<Record<QualityStats>>("quality", &D::quality),
      field<Record<OperationsStats>>("operations", &D::operations),
      field<Record<ExceptionStats>>("exceptions", &D::exceptions));
}

using record::write_json;

// The fourteen block calls, the first failure ending them, over each
// period's row sets built once as temporary tables. Run it inside one read
// transaction: the tables are made and dropped in it.
BlockResult<Dashboard> query_dashboard(db::Connection& c, const DashboardPeriods& periods, const Clock& clock,
                                       ResultFigures figures = ResultFigures::kept);

// The same answer with every statement carrying the whole WITH prefix, as
// the blocks were first written: the reference the tables are checked
// against, many times slower on a long span.
BlockResult<Dashboard> query_dashboard_by_prefix(db::Connection& c, const DashboardPeriods& periods,
                                                 const Clock& clock);

// The query's checks, then the blocks inside one read transaction of the
// snapshot connection. The command's row checks reports_finance first.
Result<Dashboard> run_analytics(app::AppCore& app, const auth::Actor& actor, AnalyticsQuery query);
// The same for a caller holding a token: reports_finance, then the body.
Result<Dashboard> run_analytics(app::AppCore& app, std::string_view token, const AnalyticsQuery& query);

}  // namespace dv::analytics
