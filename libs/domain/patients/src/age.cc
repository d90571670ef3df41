/*
 * Works out ages in days, on a given day or from a typed age. The Patient overloads end in the
 * three-argument age_days_on, so its limits hold for them too.
 */
#include "dv/domain/patients/age.h"

#include "dv/core/result.h"

namespace dv::patients {

std::uint32_t age_days_on(std::uint32_t age_days, const Date& recorded_on, const Date& day) {
  const std::int64_t since = days_since_epoch(day) - days_since_epoch(recorded_on);
  if (since <= 0) return age_days;
  // Added in 64 bits, since a 32-bit sum would wrap before it could be compared with the cap.
  const std::int64_t sum = static_cast<std::int64_t>(age_days) + since;
  return sum > kMaxAgeDays ? kMaxAgeDays : static_cast<std::uint32_t>(sum);
}

std::uint32_t age_days_on(const Patient& p, const Date& day) {
  return age_days_on(p.age_days, p.age_recorded_on, day);
}

std::uint32_t age_days_at(const Patient& p, std::int64_t ms) { return age_days_on(p, local_date_of_ms(ms)); }

Result<std::uint32_t, DomainError> age_input_days(const AgeInput& age) {
  if (age.years >= 131 || age.months >= 12 || age.days >= 32) {
    return std::unexpected(DomainError::invalid("age out of range"));
  }
  // At the limits: 31 + 330 + 47 450 = 47 811.
  return age.days + 30 * age.months + 365 * age.years;
}

}  // namespace dv::patients
