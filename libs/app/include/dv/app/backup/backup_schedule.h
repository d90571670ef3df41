#pragma once
// When backups happen without anyone asking: a daily backup once per local
// calendar day from the lab's backup hour on, else a snapshot at most every
// two hours and only after something was recorded. Local here is the
// computer's time zone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "dv/app/app_core.h"
#include "dv/app/backup/backup_folders.h"
#include "dv/core/result.h"

namespace dv::backup {

enum class ScheduleDecision { nothing, daily, snapshot };

struct ScheduleInputs {
  bool forced = false;
  int backup_hour = 20;
  std::optional<std::int64_t> last_daily_at;  // "last_daily_backup_at"
  std::optional<std::int64_t> last_backup_at; // "last_backup_at"
  std::int64_t now_ms = 0;
};

// The decision alone; changes_pending is asked only when a snapshot is weighed.
Result<ScheduleDecision> decide_backup(const ScheduleInputs& in, const std::function<Result<bool>()>& changes_pending);

// A meta value as a signed decimal ("+"/"-" then digits, fitting 64 bits);
// anything else counts as absent.
Result<std::optional<std::int64_t>> meta_get_number(app::AppCore& app, std::string_view key);
std::optional<std::int64_t> parse_meta_number(std::string_view text);

// The audit log grew beyond the mark of the last backup (an absent mark is -1).
Result<bool> backup_changes_pending(app::AppCore& app);

// The schedule's step: nothing without backup keys; forced makes a daily
// backup whatever the hour (exit, installer launch).
Result<void> run_scheduled_backup(app::AppCore& app, const BackupEnv& env, bool forced);

// The body of the automatic-backup thread: waits 300 s (through `wait`,
// which answers false when the thread is to end), then decides; the state is
// held only while deciding. Errors go to `log` as "auto backup failed: …".
inline constexpr std::chrono::seconds kScheduleInterval{300};
void auto_backup_loop(std::weak_ptr<app::AppCore> state, const BackupEnv& env,
                      const std::function<bool(std::chrono::seconds)>& wait,
                      const std::function<void(const std::string&)>& log);

}  // namespace dv::backup
