/*
 * Checks that a recorded age grows with the calendar and that a typed age converts to days within
 * fixed bounds. The ageing cases pass either two dates or a patient and an instant in UTC
 * milliseconds.
 */
#include <gtest/gtest.h>

#include "dv/domain/patients/age.h"

namespace dv::patients {
namespace {

Date day(const char* text) { return parse_sql_date(text).value(); }

TEST(AgeOnDay, AddsTheDaysSinceRecording) {
  struct Case {
    std::uint32_t age_days;
    const char* recorded_on;
    const char* on;
    std::uint32_t expected;
  };
  // The last case would add 30 days to 4294967290 and pass the 32-bit maximum, so the sum must
  // stop at 4294967295.
  for (auto c : {Case{10950, "2024-03-10", "2024-03-10", 10950}, Case{10950, "2024-03-10", "2024-03-11", 10951},
                 Case{0, "2024-02-28", "2024-03-01", 2},  // leap day counts
                 Case{365, "2025-01-01", "2024-12-31", 365},  // an earlier day adds nothing
                 Case{4294967290U, "2024-01-01", "2024-01-31", 4294967295U}}) {
    EXPECT_EQ(age_days_on(c.age_days, day(c.recorded_on), day(c.on)), c.expected) << c.on;
  }
}

TEST(AgeOnDay, AtAnInstantUsesTheLabDay) {
  Patient p;
  p.age_days = 100;
  p.age_recorded_on = day("2026-01-01");
  // 2026-01-01 18:29:59.999 UTC is still 1 January in the lab; a second later it is the 2nd.
  EXPECT_EQ(age_days_at(p, 1'767'292'199'999), 100U);
  // 18:30 UTC is midnight at an offset of +05:30, so one day has passed since recording.
  EXPECT_EQ(age_days_at(p, 1'767'292'200'000), 101U);
}

TEST(AgeInput, YearsMonthsDays) {
  struct Case {
    AgeInput age;
    std::optional<std::uint32_t> days;
  };
  // A year counts 365 days and a month 30: 130 * 365 + 11 * 30 + 31 = 47811. Empty days mark an
  // age that must be refused.
  for (auto c : {Case{{30, 0, 0}, 10950}, Case{{130, 11, 31}, 47811}, Case{{0, 0, 0}, 0}, Case{{131, 0, 0}, {}},
                 Case{{0, 12, 0}, {}}, Case{{0, 0, 32}, {}}, Case{{4294967295U, 0, 0}, {}}}) {
    auto r = age_input_days(c.age);
    if (c.days) {
      EXPECT_EQ(r.value(), *c.days);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), DomainError::invalid("age out of range"));
    }
  }
}

}  // namespace
}  // namespace dv::patients
