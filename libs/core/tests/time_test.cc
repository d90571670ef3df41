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
