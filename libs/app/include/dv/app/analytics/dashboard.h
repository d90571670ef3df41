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

// The fourteen block calls, the first failure ending them, over each
// period's row sets built once as temporary tables. Run it inside one read
// transaction: the tables are made and dropped in it.
BlockResult<Dashboard> query_dashboard(db::Connection& c, const DashboardPeriods& periods, const Clock& clock);

// The same answer with every statement carrying the whole WITH prefix, as
// the blocks were first written: the reference the tables are checked
// against, many times slower on a long span.
BlockResult<Dashboard> query_dashboard_by_prefix(db::Connection& c, const DashboardPeriods& periods,
                                                 const Clock& clock);

// reports_finance; the query's checks; then the blocks inside one read
// transaction of the snapshot connection.
Result<Dashboard> run_analytics(app::AppCore& app, std::string_view token, const AnalyticsQuery& query);

void write_json(json::Writer& w, const Dashboard& d);

}  // namespace dv::analytics
