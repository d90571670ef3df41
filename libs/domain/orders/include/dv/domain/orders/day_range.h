#pragma once
// The span of instants that a day and a count of days stand for: lab days at
// the fixed +05:30 offset, whatever the host's zone.
#include <cstdint>
#include <string_view>

#include "dv/core/api_error.h"
#include "dv/core/result.h"

namespace dv::orders {

// Half-open [from_ms, to_ms): from the lab's midnight starting the first day
// to the midnight ending the last one.
struct DayRange {
  std::int64_t from_ms = 0;
  std::int64_t to_ms = 0;

  bool contains(std::int64_t ms) const { return ms >= from_ms && ms < to_ms; }
  bool operator==(const DayRange&) const = default;
};

// The longest list a day count asks for.
inline constexpr std::uint32_t kMaxDayCount = 366;

// A count of 0 is read as 1 and one above 366 as 366.
std::uint32_t clamp_day_count(std::uint32_t days);

// The `days` days ending on `day` ("YYYY-MM-DD": four-digit year, two-digit
// month and day, nothing else). Not that form or no such date: Validation
// "Date must be YYYY-MM-DD"; a span leaving the calendar: Validation
// "bad date". A count of 0 gives the empty span at the midnight after `day`.
Result<DayRange> parse_day_range(std::string_view day, std::uint32_t days);

}  // namespace dv::orders
