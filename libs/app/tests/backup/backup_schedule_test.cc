// The schedule's decision as one table, run under two time zones: the cases
// are written in the computer's local time, whatever zone that is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "dv/app/backup/backup_schedule.h"

namespace dv::backup {
namespace {

// Local time of day `day` (0 = 2025-03-10) at hh:mm, in ms.
std::int64_t local_ms(int day, int hh, int mm) {
  // tm counts years from 1900 and months from 0, so 125 and 2 are March 2025. mktime carries days
  // past the month's end over into the next month.
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 10 + day;
  t.tm_hour = hh;
  t.tm_min = mm;
  // Lets mktime work out whether summer time holds. New York is already on it on these dates, and
  // a 0 here would move its times by an hour.
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&t)) * 1000;
}

// Sets the process's time zone for one scope and puts the old one back, so later tests in the same
// process are not moved to another zone.
struct ZoneGuard {
  std::string old;
  bool had;
  explicit ZoneGuard(const char* tz) {
    const char* o = std::getenv("TZ");
    had = o != nullptr;
    // Copied into a string, since the pointer from getenv may not outlive the setenv below. The
    // flag had keeps a TZ that was unset apart from one set to nothing.
    if (had) old = o;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    // The C library has to read TZ again after the change, or local times could still follow the
    // zone being left.
    tzset();
  }
};

TEST(BackupSchedule, DecisionsAsOneTableInTwoZones) {
  using D = ScheduleDecision;
  constexpr std::int64_t kHour = 3'600'000;
  struct Case {
    const char* name;
    bool forced;
    int hour;
    std::optional<std::int64_t> last_daily, last_backup;
    std::int64_t now;
    bool changes;
    D want;
  };
  for (const char* zone : {"Asia/Kolkata", "America/New_York"}) {
    // Must stand before the table: local_ms reads the zone in force when it is called, so the
    // cases are built anew for each zone.
    ZoneGuard tz(zone);
    SCOPED_TRACE(zone);
    // Snapshots turn on a gap of 7,200,000 ms. From 17:58 to 19:58 is exactly that and gives a
    // snapshot if there are changes, 18:30 to 19:58 is 88 minutes and gives nothing, and one
    // millisecond under two hours gives nothing either.
    const std::vector<Case> cases = {
        {"before the hour, daily yesterday, backed up lately", false, 20, local_ms(0, 20, 5), local_ms(1, 18, 30),
         local_ms(1, 19, 58), true, D::nothing},
        {"before the hour, last backup 2 h old, changes", false, 20, local_ms(0, 20, 5), local_ms(1, 17, 58),
         local_ms(1, 19, 58), true, D::snapshot},
        {"first check at the hour", false, 20, local_ms(0, 20, 5), local_ms(1, 19, 58), local_ms(1, 20, 0), true,
         D::daily},
        {"later that day only snapshots", false, 20, local_ms(1, 20, 0), local_ms(1, 20, 0), local_ms(1, 23, 0), true,
         D::snapshot},
        {"hour 0: first check of the day", false, 0, local_ms(0, 23, 50), local_ms(0, 23, 50), local_ms(1, 0, 3),
         false, D::daily},
        {"opened at 21:10 without a backup today", false, 20, local_ms(0, 21, 0), local_ms(0, 21, 0),
         local_ms(1, 21, 15), false, D::daily},
        {"a manual backup in the morning counts as the daily", false, 20, local_ms(1, 9, 0), local_ms(1, 9, 0),
         local_ms(1, 20, 5), false, D::nothing},
        {"exactly 2 h with changes makes a snapshot", false, 20, local_ms(1, 9, 0), local_ms(1, 10, 0),
         local_ms(1, 10, 0) + 2 * kHour, true, D::snapshot},
        {"just under 2 h", false, 20, local_ms(1, 9, 0), local_ms(1, 10, 0), local_ms(1, 10, 0) + 2 * kHour - 1, true,
         D::nothing},
        {"no change, however old", false, 20, local_ms(1, 9, 0), local_ms(1, 9, 0), local_ms(1, 19, 0), false,
         D::nothing},
        {"a daily time in the future (clock set back)", false, 20, local_ms(5, 21, 0), local_ms(5, 21, 0),
         local_ms(1, 20, 1), false, D::daily},
        {"fresh installation before the hour", false, 20, std::nullopt, std::nullopt, local_ms(1, 9, 0), true,
         D::snapshot},
        {"only a snapshot ever: its day counts", false, 20, std::nullopt, local_ms(1, 20, 30), local_ms(1, 21, 0),
         false, D::nothing},
        {"forced whatever the hour", true, 20, local_ms(1, 9, 0), local_ms(1, 9, 0), local_ms(1, 9, 1), false,
         D::daily},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ScheduleInputs in{c.forced, c.hour, c.last_daily, c.last_backup, c.now};
      // Records whether the decision asked about changes. A daily backup is due with or without
      // them, so it must be decided without calling this.
      bool asked = false;
      auto got = decide_backup(in, [&]() -> Result<bool> {
        asked = true;
        return c.changes;
      });
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.want);
      if (c.want == D::daily) EXPECT_FALSE(asked);
    }
  }
}

TEST(BackupSchedule, MetaNumbersAreSignedDecimalsOnly) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  // The table holds both ends of the 64-bit range and the first number past the top, which must
  // give no value instead of wrapping round. A leading space or trailing letter is refused too,
  // where strtoll would read 5.
  for (const auto& c : std::vector<Case>{{"1700000000000", 1700000000000},
                                         {"+5", 5},
                                         {"-5", -5},
                                         {"9223372036854775807", INT64_MAX},
                                         {"-9223372036854775808", INT64_MIN},
                                         {"9223372036854775808", std::nullopt},
                                         {"", std::nullopt},
                                         {"-", std::nullopt},
                                         {" 5", std::nullopt},
                                         {"5x", std::nullopt}}) {
    EXPECT_EQ(parse_meta_number(c.text), c.want) << c.text;
  }
}

// The state is gone from the start, so the one recorded wait shows the order: the loop waits 300
// seconds, wakes, finds no state and returns.
TEST(BackupSchedule, TheLoopWaitsFirstAndEndsWithTheState) {
  std::vector<std::chrono::seconds> waits;
  int rounds = 0;
  // The state here is no AppCore: the loop must end at its first wake-up
  // once the state is gone, without deciding anything.
  std::weak_ptr<app::AppCore> gone;
  auto_backup_loop(
      gone, {},
      [&](std::chrono::seconds s) {
        waits.push_back(s);
        // Answers false at the fifth wait, so a loop that missed the lost state would be told to
        // stop and then fail the comparison below rather than run on.
        return ++rounds < 5;
      },
      [](const std::string&) { FAIL() << "nothing to log"; });
  EXPECT_EQ(waits, std::vector<std::chrono::seconds>{std::chrono::seconds(300)});
}

}  // namespace
}  // namespace dv::backup
