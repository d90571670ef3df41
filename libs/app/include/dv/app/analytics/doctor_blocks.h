/*
 * Declares the per-doctor part of the dashboard: three row shapes and the queries that fill them
 * from one period's parameters. All three rows carry referrer_id, which ties a doctor's totals to
 * the same doctor's tests and days. The record tables name the fields for two uses, as the columns
 * the block readers look for and as the keys of the reply, so a rename has to reach the SQL and
 * the reply's consumer together.
 */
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
  // A count like the one above, declared with integer and not paise, so it must not be summed with
  // billed.
  std::int64_t in_package = 0;
};

struct DoctorDayRow {
  std::optional<std::string> referrer_id;
  std::string day;
  std::int64_t orders = 0;
  std::int64_t billed = 0;
};

constexpr auto declare_record(record::Of<DoctorRow>) {
  using namespace record::fields;
  using namespace record::codec;
  // Money goes through paise and counts through integer, though both are std::int64_t members, so
  // the compiler won't notice a swap. A gross of 150000 stands for 1,500 rupees.
  return record::table<DoctorRow>(
      "DoctorRow", field<Optional<Text>>("referrer_id", &DoctorRow::referrer_id), text("name", &DoctorRow::name),
      integer("orders", &DoctorRow::orders), integer("patients", &DoctorRow::patients),
      integer("tests", &DoctorRow::tests), paise("gross", &DoctorRow::gross), paise("discount", &DoctorRow::discount),
      paise("billed", &DoctorRow::billed), paise("collected", &DoctorRow::collected),
      time_ms("last_order_at", &DoctorRow::last_order_at));
}

constexpr auto declare_record(record::Of<DoctorTestRow>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<DoctorTestRow>(
      "DoctorTestRow", field<Optional<Text>>("referrer_id", &DoctorTestRow::referrer_id),
      text("test_id", &DoctorTestRow::test_id), text("name", &DoctorTestRow::name),
      text("category", &DoctorTestRow::category), text("sample_type", &DoctorTestRow::sample_type),
      integer("count", &DoctorTestRow::count), paise("billed", &DoctorTestRow::billed),
      integer("in_package", &DoctorTestRow::in_package));
}

constexpr auto declare_record(record::Of<DoctorDayRow>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<DoctorDayRow>("DoctorDayRow",
                                     field<Optional<Text>>("referrer_id", &DoctorDayRow::referrer_id),
                                     text("day", &DoctorDayRow::day), integer("orders", &DoctorDayRow::orders),
                                     paise("billed", &DoctorDayRow::billed));
}

// With p.sets at RowSets::tables, the period's tables must still exist on c and be built with
// Use::every_block, because the per-doctor figures share lp, which key_figures leaves out.
BlockResult<std::vector<DoctorRow>> query_doctors(db::Connection& c, const AnalyticsParams& p);
BlockResult<std::vector<DoctorTestRow>> query_doctor_tests(db::Connection& c, const AnalyticsParams& p);
BlockResult<std::vector<DoctorDayRow>> query_doctor_daily(db::Connection& c, const AnalyticsParams& p);

}  // namespace dv::analytics
