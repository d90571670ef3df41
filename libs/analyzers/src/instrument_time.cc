/*
 * Converts between date texts and time values: parse_instrument_time reads the digits an
 * instrument sends, and lab_timestamp_text writes a moment in the lab's time in the same 14-digit
 * order, year first.
 */
#include <chrono>
#include <cstdio>
#include <string>

#include "dv/analyzers/decoder.h"

namespace dv::analyzers {
namespace {

// Expects digits only; the callers pass at most four, so the value cannot overflow.
unsigned digits_value(std::string_view s) {
  unsigned v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

}  // namespace

std::optional<LocalDateTime> parse_instrument_time(std::string_view field) {
  std::size_t n = 0;
  while (n < field.size() && field[n] >= '0' && field[n] <= '9') ++n;
  // Only the leading digits count, so a fraction or zone after them is ignored. "202401311205" has
  // 12 and gets "00" as seconds; a bare date of 8 digits gives no time.
  std::string digits(field.substr(0, n));
  if (n == 12) digits += "00";
  else if (n != 14) return std::nullopt;

  LocalDateTime t;
  t.year = static_cast<int>(digits_value(std::string_view(digits).substr(0, 4)));
  t.month = digits_value(std::string_view(digits).substr(4, 2));
  t.day = digits_value(std::string_view(digits).substr(6, 2));
  t.hour = digits_value(std::string_view(digits).substr(8, 2));
  t.minute = digits_value(std::string_view(digits).substr(10, 2));
  t.second = digits_value(std::string_view(digits).substr(12, 2));
  const std::chrono::year_month_day date{std::chrono::year{t.year}, std::chrono::month{t.month},
                                         std::chrono::day{t.day}};
  // ok() knows month lengths and leap years, so 20230229 is refused.
  if (!date.ok() || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

}  // namespace dv::analyzers

namespace dv::analyzers {

std::string lab_timestamp_text(std::int64_t ms) {
  using namespace std::chrono;
  // The fixed offset is added first, and the sum is then split as if it were UTC. floor rounds
  // down before 1970 too: -1 ms belongs to second -1, not 0.
  const sys_seconds t{floor<seconds>(milliseconds{ms}) + seconds{kLabUtcOffsetSeconds}};
  const auto day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss time{t - day};
  char out[32];
  std::snprintf(out, sizeof out, "%04d%02u%02u%02ld%02ld%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return out;
}

}  // namespace dv::analyzers
