#pragma once
// A patient's age on a lab day: the stored age in days plus the days since
// the day it was recorded. The stored pair is never aged in place.
#include <cstdint>

#include "dv/core/time.h"
#include "dv/domain/patients/patient.h"

namespace dv::patients {

inline constexpr std::uint32_t kMaxAgeDays = 4294967295U;

// age_days plus the days from recorded_on to day; nothing is added when day is
// not after recorded_on, and the sum stops at kMaxAgeDays.
std::uint32_t age_days_on(std::uint32_t age_days, const Date& recorded_on, const Date& day);
std::uint32_t age_days_on(const Patient& p, const Date& day);
// The age on the lab day (+05:30) of an instant.
std::uint32_t age_days_at(const Patient& p, std::int64_t ms);

// An age typed as years, months and days: 365 days a year, 30 a month.
struct AgeInput {
  std::uint32_t years = 0;
  std::uint32_t months = 0;
  std::uint32_t days = 0;

  bool operator==(const AgeInput&) const = default;
};

// years below 131, months below 12, days below 32, else Invalid "age out of
// range"; so at most 47811 days.
Result<std::uint32_t, DomainError> age_input_days(const AgeInput& age);

}  // namespace dv::patients
