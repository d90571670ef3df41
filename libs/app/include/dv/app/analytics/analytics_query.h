#pragma once
// The dashboard's question: a span of lab days and three optional filters,
// checked into the parameters every block statement binds.
#include <cstdint>
#include <optional>
#include <string>

#include "dv/core/api_error.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"

namespace dv::analytics {

struct AnalyticsQuery {
  std::string from_day;
  std::string to_day;
  std::optional<std::string> referrer;  // a referrer's id, or "self" for walk-ins
  std::optional<std::string> category;  // a test category, or "__none" for none
  std::optional<std::string> test_id;
};

// The argument of `analytics`; a filter may be missing or null.
constexpr auto declare_record(record::Of<AnalyticsQuery>) {
  using namespace record::fields;
  using namespace record::codec;
  using Q = AnalyticsQuery;
  return record::table<Q>("AnalyticsQuery", text("from_day", &Q::from_day), text("to_day", &Q::to_day),
                          field<Optional<Text>>("referrer", &Q::referrer).optional(),
                          field<Optional<Text>>("category", &Q::category).optional(),
                          field<Optional<Text>>("test_id", &Q::test_id).optional());
}

// Where a block statement finds fo, ao, ft and inv: in the WITH prefix it
// carries itself, or in the period's temporary tables built once beforehand.
enum class RowSets { prefix, tables };

// Where the period's tables find each order test's result figures: in
// result_figures, kept as results are written, or counted from the results
// themselves (for a copy of the lab without that table).
enum class ResultFigures { kept, counted };

// Bound by name to every block statement: :ref, :cat, :test, :from, :to.
struct AnalyticsParams {
  std::optional<std::string> ref;
  std::optional<std::string> cat;  // "" selects the tests without a category
  std::optional<std::string> test;
  std::int64_t from = 0;  // UTC ms, inclusive
  std::int64_t to = 0;    // UTC ms, exclusive
  RowSets sets = RowSets::prefix;
};

// The longest span the dashboard answers.
inline constexpr std::int64_t kMaxDashboardDays = 731;

struct DashboardPeriods {
  std::uint32_t days = 0;
  AnalyticsParams current;
  AnalyticsParams previous;  // as long as the current one, ending where it starts
};

// The date checks in order ("Dates must be YYYY-MM-DD", "The end date is
// before the start date", "Pick at most two years at a time"), then both
// periods with the trimmed filters.
Result<DashboardPeriods> check_analytics_query(const AnalyticsQuery& q);

}  // namespace dv::analytics
