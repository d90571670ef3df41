/*
 * Reads the system clock and converts between millisecond timestamps, calendar dates and day
 * counts. Dates taken from timestamps use a fixed offset from UTC, while parsing and day counting
 * work on the date alone.
 */
#include "dv/core/time.h"

#include <chrono>
#include <cstdio>

namespace dv {

std::int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

std::int64_t now_ms() { return system_clock().now_ms(); }

std::string Date::to_string() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, month, day);
  return buf;
}

Date local_date_of_ms(std::int64_t ms) {
  // Floor division: -1 ms lies in the second before the epoch.
  std::int64_t seconds = ms / 1000 - ((ms % 1000) < 0 ? 1 : 0);
  // Shifted before the division into days, so that a day begins at local midnight.
  std::int64_t shifted = seconds + kLabUtcOffsetSeconds;
  // Rounds down as well: a shifted time of -1 second belongs to day -1, not day 0.
  std::int64_t days = shifted / 86400 - ((shifted % 86400) < 0 ? 1 : 0);
  // Beyond what the calendar type holds the answer is the epoch's day.
  constexpr std::int64_t kMaxDays = 11248737;   // about year 32767
  constexpr std::int64_t kMinDays = -12687428;  // about year -32767
  if (days > kMaxDays || days < kMinDays) return Date{};
  std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  return Date{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

std::optional<Date> parse_sql_date(std::string_view text) {
  // Only the form YYYY-MM-DD passes. The length is tested first because the fixed positions are
  // read without further checks.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t len) -> std::optional<unsigned> {
    unsigned n = 0;
    for (std::size_t i = from; i < from + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return n;
  };
  auto y = number(0, 4);
  auto m = number(5, 2);
  auto d = number(8, 2);
  if (!y || !m || !d) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{static_cast<int>(*y)}, std::chrono::month{*m},
                                  std::chrono::day{*d}};
  // Rejects well-formed dates that do not exist, such as 2023-02-29.
  if (!ymd.ok()) return std::nullopt;
  return Date{static_cast<int>(*y), *m, *d};
}

// Expects a real calendar date. 1970-01-02 gives 1, and dates before 1970 give negative numbers.
std::int64_t days_since_epoch(const Date& d) {
  std::chrono::year_month_day ymd{std::chrono::year{d.year}, std::chrono::month{d.month}, std::chrono::day{d.day}};
  return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

}  // namespace dv
