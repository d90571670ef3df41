#pragma once
// The period's business per referring doctor; the orders without one are
// gathered under "Self / walk-in" (referrer_id absent).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/app/analytics/block_sql.h"

namespace dv::analytics {

struct DoctorRow {
  std::optional<std::string> referrer_id;
  std::string name;
  std::int64_t orders = 0;
  std::int64_t patients = 0;
  std::int64_t tests = 0;
  std::int64_t gross = 0;
  std::int64_t discount = 0;
  std::int64_t billed = 0;
  std::int64_t collected = 0;
  std::int64_t last_order_at = 0;
};

struct DoctorTestRow {
  std::optional<std::string> referrer_id;
  std::string test_id;
  std::string name;
  std::string category;
  std::string sample_type;
  std::int64_t count = 0;
  std::int64_t billed = 0;
  std::int64_t in_package = 0;
};

struct DoctorDayRow {
  std::optional<std::string> referrer_id;
  std::string day;
  std::int64_t orders = 0;
  std::int64_t billed = 0;
};

BlockResult<std::vector<DoctorRow>> query_doctors(db::Connection& c, const AnalyticsParams& p);
BlockResult<std::vector<DoctorTestRow>> query_doctor_tests(db::Connection& c, const AnalyticsParams& p);
BlockResult<std::vector<DoctorDayRow>> query_doctor_daily(db::Connection& c, const AnalyticsParams& p);

void write_doctors(json::Writer& w, const std::vector<DoctorRow>& rows);
void write_doctor_tests(json::Writer& w, const std::vector<DoctorTestRow>& rows);
void write_doctor_daily(json::Writer& w, const std::vector<DoctorDayRow>& rows);

}  // namespace dv::analytics
