#pragma once
// Times are signed milliseconds since the Unix epoch (UTC). Calendar days are
// the laboratory's, in India Standard Time, a fixed +5:30 with no daylight
// saving.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

inline constexpr std::int64_t kLabUtcOffsetSeconds = 19800;

// The clock the application reads; tests inject their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
};

// A clock that stands still until moved.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start_ms = 0) : ms_(start_ms) {}
  std::int64_t now_ms() const override { return ms_; }
  void set(std::int64_t ms) { ms_ = ms; }
  void advance(std::int64_t ms) { ms_ += ms; }

 private:
  std::int64_t ms_;
};

const Clock& system_clock();

// The system clock's time now.
std::int64_t now_ms();

struct Date {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;

  // "%Y-%m-%d"
  std::string to_string() const;
  auto operator<=>(const Date&) const = default;
};

// The lab's calendar date of an instant: from 18:30 UTC on, the next day.
Date local_date_of_ms(std::int64_t ms);

// Reads a stored or typed "%Y-%m-%d": four year digits, two month digits, two
// day digits, and a date the calendar has (no 30 February). Nothing else, not
// even surrounding white space.
std::optional<Date> parse_sql_date(std::string_view text);

// Whole days from 1970-01-01 to the date (negative before it).
std::int64_t days_since_epoch(const Date& d);

}  // namespace dv
