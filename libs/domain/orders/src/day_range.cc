#include "dv/domain/orders/day_range.h"

#include <chrono>

#include "dv/core/time.h"

namespace dv::orders {
namespace {

using std::chrono::sys_days;
using std::chrono::year;

constexpr std::int64_t kDayMs = 86'400'000;

// The first and last days the calendar type holds, as days since 1970-01-01.
constexpr std::int64_t kFirstDay = sys_days{year::min() / 1 / 1}.time_since_epoch().count();
constexpr std::int64_t kLastDay = sys_days{year::max() / 12 / 31}.time_since_epoch().count();

// Days since 1970-01-01 of a "YYYY-MM-DD" text that names a real date.
Result<std::int64_t> read_day(std::string_view text) {
  auto date = parse_sql_date(text);
  if (!date) return std::unexpected(ApiError::validation("Date must be YYYY-MM-DD"));
  return days_since_epoch(*date);
}

std::int64_t local_midnight_ms(std::int64_t day) {
  return day * kDayMs - kLabUtcOffsetSeconds * 1000;
}

}  // namespace

std::uint32_t clamp_day_count(std::uint32_t days) {
  if (days == 0) return 1;
  return days > kMaxDayCount ? kMaxDayCount : days;
}

Result<DayRange> parse_day_range(std::string_view text, std::uint32_t days) {
  std::int64_t last = DV_TRY(read_day(text));
  std::int64_t first = last - (static_cast<std::int64_t>(days) - 1);
  std::int64_t after = last + 1;
  // The day before the first one must be a date too.
  if (first - 1 < kFirstDay || after > kLastDay) return std::unexpected(ApiError::validation("bad date"));
  return DayRange{local_midnight_ms(first), local_midnight_ms(after)};
}

}  // namespace dv::orders
