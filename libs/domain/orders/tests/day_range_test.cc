/*
 * Tests parse_day_range, which turns a last day and a number of days into a span between lab
 * midnights, and the clamp on that number. The span cases run once under each of several host time
 * zones, because code that used the process's own zone would give other instants there. The
 * remaining tests cover the half-open end, malformed dates and spans outside the calendar.
 */
#include "dv/domain/orders/day_range.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace dv::orders {
namespace {

// Holds for each lab day because the +05:30 offset is fixed, so a span's length can be checked as
// days times this.
constexpr std::int64_t kDayMs = 86'400'000;

struct SpanCase {
  // The last day of the span, not the first: "2024-03-10" with 7 days starts on 4 March.
  const char* day;
  std::uint32_t days;
  // Can be negative: 1970-01-01 at +05:30 starts 5.5 hours before the epoch, at -19 800 000.
  std::int64_t from_ms;
  std::int64_t to_ms;
};

// Expected instants are the lab's midnights (+05:30), worked out apart.
const SpanCase kSpans[] = {
    {"2024-03-10", 1, 1710009000000, 1710095400000},  // 18:30 UTC on 9 March
    {"2024-03-10", 7, 1709490600000, 1710095400000},  // the week from 4 March
    {"2024-03-01", 3, 1709058600000, 1709231400000 + kDayMs},  // 28, 29 Feb, 1 Mar
    {"2024-12-31", 366, 1704047400000, 1735669800000},  // the whole leap year
    {"1970-01-01", 1, -19800000, 66600000},
    {"2024-03-10", 0, 1710095400000, 1710095400000},  // empty, at the midnight after
};

// Sets TZ for one case and puts the old state back, since the environment belongs to the whole
// process and would leak into later tests.
class DayRangeInZone : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Kept apart from the value, because an unset TZ and an empty one are restored differently.
    had_tz_ = old != nullptr;
    // Copied, since setenv may invalidate the pointer that getenv gave.
    if (had_tz_) old_tz_ = old;
    setenv("TZ", GetParam(), 1);
    // Makes the C library take up the new TZ, which setenv alone does not promise.
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_P(DayRangeInZone, SpansAreLabMidnightsWhateverTheHostZone) {
  for (const auto& c : kSpans) {
    auto r = parse_day_range(c.day, c.days);
    ASSERT_TRUE(r) << c.day << " x" << c.days << ": " << r.error().message;
    EXPECT_EQ(r->from_ms, c.from_ms) << c.day << " x" << c.days;
    EXPECT_EQ(r->to_ms, c.to_ms) << c.day << " x" << c.days;
    EXPECT_EQ(r->to_ms - r->from_ms, static_cast<std::int64_t>(c.days) * kDayMs);
  }
}

// New York changes its clocks on 2024-03-10, a day used in the table, and Kiritimati is at +14:00,
// so its date is often ahead of the lab's.
INSTANTIATE_TEST_SUITE_P(HostZones, DayRangeInZone, ::testing::Values("UTC", "America/New_York", "Asia/Kolkata",
                                                                       "Pacific/Kiritimati"));

TEST(DayRange, EndsBelongToTheSpanOnlyAtItsStart) {
  auto r = parse_day_range("2024-03-10", 1);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->contains(r->from_ms));
  EXPECT_TRUE(r->contains(r->to_ms - 1));
  EXPECT_FALSE(r->contains(r->to_ms));
  EXPECT_FALSE(r->contains(r->from_ms - 1));
}

TEST(DayRange, TextsThatAreNotADateInTheFullForm) {
  for (const char* bad : {"2023-02-29", "2024-02-30", "2024-13-01", "2024-00-10", "2024-03-00", "10-03-2024",
                          "2024/03/10", "2024-3-10", "2024-03-1", "+2024-03-10", "2024-03-10 ", " 2024-03-10",
                          "2024-03-10T00", "", "yyyy-mm-dd", "2024-0a-10"}) {
    auto r = parse_day_range(bad, 1);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), ApiError::validation("Date must be YYYY-MM-DD")) << bad;
  }
  EXPECT_TRUE(parse_day_range("2024-02-29", 1));
}

TEST(DayRange, SpansLeavingTheCalendarAreBadDates) {
  // Thirteen million days is some 35 600 years back; the other is the largest count the type
  // holds.
  for (std::uint32_t days : {13'000'000u, 0xFFFF'FFFFu}) {
    auto r = parse_day_range("2024-03-10", days);
    ASSERT_FALSE(r) << days;
    EXPECT_EQ(r.error(), ApiError::validation("bad date"));
  }
  // Year 0 is a date; a span of a few hundred days back from it still is.
  EXPECT_TRUE(parse_day_range("0000-01-01", 731));
  // The span ends at the first midnight of year 10000, and that is still accepted.
  EXPECT_TRUE(parse_day_range("9999-12-31", 366));
}

TEST(DayRange, DayCountClamp) {
  // Zero is raised to 1 here, although parse_day_range itself takes 0 and answers an empty span.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 1}, {1, 1}, {7, 7}, {365, 365}, {366, 366}, {367, 366}, {400, 366}, {0xFFFF'FFFFu, 366}};
  for (auto [in, out] : cases) EXPECT_EQ(clamp_day_count(in), out) << in;
}

}  // namespace
}  // namespace dv::orders
