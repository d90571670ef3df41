/*
 * Pins down the day arithmetic, the strict reading of SQL dates, the clocks and the reading of sex
 * texts. Local dates are taken at a fixed 5 h 30 min ahead of UTC, which is 19,800,000 ms. The
 * cases sit on either side of each limit, so an error of one millisecond or one day shows.
 */
#include <gtest/gtest.h>

#include "dv/core/sex.h"
#include "dv/core/time.h"

namespace dv {
namespace {

TEST(LocalDate, IstDayBoundary) {
  struct Case {
    std::int64_t ms;
    const char* date;
  };
  // Local midnight falls at 66,600,000 ms, since adding 19,800,000 gives exactly 86,400,000, one
  // day. For -19,800,001 the sum is -1, which must round down to the day before the epoch, not
  // toward zero.
  for (auto c : {Case{0, "1970-01-01"}, Case{66'599'999, "1970-01-01"}, Case{66'600'000, "1970-01-02"},
                 Case{-1, "1970-01-01"}, Case{-19'800'000, "1970-01-01"}, Case{-19'800'001, "1969-12-31"},
                 Case{1'767'205'800'000, "2026-01-01"}, Case{1'767'205'799'999, "2025-12-31"}}) {
    EXPECT_EQ(local_date_of_ms(c.ms).to_string(), c.date) << c.ms;
  }
}

TEST(LocalDate, OutOfRangeIsTheEpochDay) {
  EXPECT_EQ(local_date_of_ms(INT64_MAX).to_string(), "1970-01-01");
  EXPECT_EQ(local_date_of_ms(INT64_MIN).to_string(), "1970-01-01");
}

TEST(SqlDate, ReadsOnlyWholeCalendarDates) {
  struct Case {
    const char* text;
    const char* read;  // nullptr: refused
  };
  // February 29 passes in 2024 but not in 2023. "+024-01-05" has the right length, so length alone
  // is not enough: each place must hold a digit.
  for (auto c : {Case{"2024-02-29", "2024-02-29"}, Case{"0001-01-01", "0001-01-01"}, Case{"2023-02-29", nullptr},
                 Case{"2024-02-30", nullptr}, Case{"2024-13-01", nullptr}, Case{"2024-00-10", nullptr},
                 Case{"2024-1-05", nullptr}, Case{"05/01/2024", nullptr}, Case{" 2024-01-05", nullptr},
                 Case{"2024-01-05 ", nullptr}, Case{"+024-01-05", nullptr}, Case{"", nullptr}}) {
    auto d = parse_sql_date(c.text);
    if (c.read) {
      ASSERT_TRUE(d) << c.text;
      EXPECT_EQ(d->to_string(), c.read);
    } else {
      EXPECT_FALSE(d) << c.text;
    }
  }
}

TEST(SqlDate, DaysSinceEpoch) {
  EXPECT_EQ(days_since_epoch(Date{1970, 1, 1}), 0);
  EXPECT_EQ(days_since_epoch(Date{1969, 12, 31}), -1);
  // 2024 is a leap year, so February 29 lies between the two dates.
  EXPECT_EQ(days_since_epoch(Date{2024, 3, 1}) - days_since_epoch(Date{2024, 2, 28}), 2);
  EXPECT_EQ(days_since_epoch(local_date_of_ms(1'767'205'800'000)), 20454);  // 2026-01-01
}

TEST(Clock, ManualClockMoves) {
  ManualClock c(1000);
  c.advance(5);
  EXPECT_EQ(c.now_ms(), 1005);
  EXPECT_GT(now_ms(), 1'700'000'000'000);
}

TEST(ParseSex, ExactLowerCaseOnly) {
  EXPECT_EQ(parse_sex("other").value(), Sex::Other);
  EXPECT_EQ(parse_sex("female").value(), Sex::Female);
  for (const char* bad : {"Male", "", "MALE"}) {
    auto r = parse_sex(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DomainError::invalid(std::string("sex: ") + bad));
  }
}

}  // namespace
}  // namespace dv
