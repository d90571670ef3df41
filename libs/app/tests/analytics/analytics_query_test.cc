// The dashboard query's checks, in their order, and the two periods.
#include "dv/app/analytics/analytics_query.h"

#include <gtest/gtest.h>

namespace dv::analytics {
namespace {

// Milliseconds in a day. The lab's offset is a fixed +05:30, so stepping by kDay from one local
// midnight lands on another.
constexpr std::int64_t kDay = 86'400'000;
// 2026-03-01 00:00 in the lab (+05:30) is 2026-02-28 18:30 UTC.
constexpr std::int64_t kMarch1 = 1772303400000;

TEST(AnalyticsQuery, DatesAreCheckedInOrder) {
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  };
  const Case cases[] = {
      {"2026-02-30", "2026-03-01", "Dates must be YYYY-MM-DD"},
      {"2026-03-01", "2026-3-1x", "Dates must be YYYY-MM-DD"},
      {"01/03/2026", "2026-02-01", "Dates must be YYYY-MM-DD"},  // the form before the order
      {"2026-03-02", "2026-03-01", "The end date is before the start date"},
      {"2020-01-01", "2019-01-01", "The end date is before the start date"},  // not the length message
      {"2024-02-29", "2026-03-01", "Pick at most two years at a time"},      // 732 days
  };
  for (const auto& c : cases) {
    auto r = check_analytics_query({.from_day = c.from, .to_day = c.to});
    ASSERT_FALSE(r.has_value()) << c.from << " " << c.to;
    // The whole error is compared, so a right text under another error code fails too.
    EXPECT_EQ(r.error(), ApiError::validation(c.message)) << c.from << " " << c.to;
  }
  // Both end days count: these dates are 730 days apart, which makes 731 days, the longest span
  // accepted. The table's last case starts one day earlier, has 732 and is refused.
  auto longest = check_analytics_query({.from_day = "2024-03-01", .to_day = "2026-03-01"});
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(longest->days, 731u);
}

TEST(AnalyticsQuery, OneDayAndThePeriodBefore) {
  auto p = check_analytics_query({.from_day = "2026-03-01", .to_day = "2026-03-01"}).value();
  EXPECT_EQ(p.days, 1u);
  EXPECT_EQ(p.current.from, kMarch1);
  // The end is the midnight after the last day, and the previous period ends exactly where the
  // current one starts, so the two neither overlap nor leave a gap.
  EXPECT_EQ(p.current.to, kMarch1 + kDay);
  EXPECT_EQ(p.previous.from, kMarch1 - kDay);
  EXPECT_EQ(p.previous.to, kMarch1);
}

TEST(AnalyticsQuery, FiltersAreTrimmedAndBlankMeansAll) {
  auto p = check_analytics_query({.from_day = "2026-03-01",
                                  .to_day = "2026-03-02",
                                  .referrer = "  self ",
                                  .category = " __none ",
                                  .test_id = "   "})
               .value();
  EXPECT_EQ(p.current.ref, "self");
  // An empty category, which asks for tests without one, must stay distinct from nullopt, which
  // means no filter at all.
  EXPECT_EQ(p.current.cat, "");
  EXPECT_EQ(p.current.test, std::nullopt);
  EXPECT_EQ(p.previous.ref, "self");
  EXPECT_EQ(p.previous.cat, "");
  auto q = check_analytics_query({.from_day = "2026-03-01", .to_day = "2026-03-02", .category = " Haematology"})
               .value();
  EXPECT_EQ(q.current.ref, std::nullopt);
  EXPECT_EQ(q.current.cat, "Haematology");
  // The previous period is as long as the chosen one: two days from 1 March put its start two days
  // earlier.
  EXPECT_EQ(q.previous.from, kMarch1 - 2 * kDay);
}

}  // namespace
}  // namespace dv::analytics
