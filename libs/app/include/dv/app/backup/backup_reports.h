#pragma once
// What the backup screen and the banners read: the status of the backups and
// the list of current problems with them, both worked out afresh each call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/backup/backup_folders.h"
#include "dv/app/backup/byte_count.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"

namespace dv::backup {

// A backup file as the status lists it: its time is the one in its name,
// "2025-03-14T20:05:11" in the computer's own clock.
struct BackupFileShown {
  std::string path;
  std::string name;
  std::string taken_at;
  std::uint64_t size = 0;
};

constexpr auto declare_record(record::Of<BackupFileShown>) {
  using namespace record::fields;
  return record::table<BackupFileShown>("BackupFileEntry", text("path", &BackupFileShown::path),
                                        text("name", &BackupFileShown::name),
                                        text("taken_at", &BackupFileShown::taken_at),
                                        field<ByteCount>("size", &BackupFileShown::size));
}

struct BackupStatus {
  bool configured = false;
  std::string dir;
  std::optional<std::int64_t> last_backup_at;
  std::optional<std::int64_t> last_pendrive_at;
  bool pendrive_overdue = false;
  std::vector<BackupFileShown> files;
  std::vector<platform::RemovableVolume> volumes;
  std::optional<std::uint64_t> free_bytes;
  std::optional<std::int64_t> last_restore_test_at;
};

constexpr auto declare_record(record::Of<BackupStatus>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<BackupStatus>(
      "BackupStatus", boolean("configured", &BackupStatus::configured), text("dir", &BackupStatus::dir),
      field<Optional<TimeMs>>("last_backup_at", &BackupStatus::last_backup_at),
      field<Optional<TimeMs>>("last_pendrive_at", &BackupStatus::last_pendrive_at),
      boolean("pendrive_overdue", &BackupStatus::pendrive_overdue),
      field<List<Record<BackupFileShown>>>("files", &BackupStatus::files),
      field<List<Record<platform::RemovableVolume>>>("volumes", &BackupStatus::volumes),
      field<Optional<ByteCount>>("free_bytes", &BackupStatus::free_bytes),
      field<Optional<TimeMs>>("last_restore_test_at", &BackupStatus::last_restore_test_at));
}

enum class AlertLevel { danger, warn };

constexpr std::string_view alert_level_name(AlertLevel level) {
  return level == AlertLevel::danger ? "danger" : "warn";
}

constexpr record::EnumNames<AlertLevel> declare_enum(record::Of<AlertLevel>) {
  return {"AlertLevel", alert_level_name, 2};
}

// One current problem with the backups, as the banners show it.
struct BackupAlert {
  AlertLevel level = AlertLevel::warn;
  std::string kind;
  std::string message;
  std::optional<std::int64_t> at;
};

constexpr auto declare_record(record::Of<BackupAlert>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<BackupAlert>("BackupAlert", field<Enum<AlertLevel>>("level", &BackupAlert::level),
                                    text("kind", &BackupAlert::kind), text("message", &BackupAlert::message),
                                    field<Optional<TimeMs>>("at", &BackupAlert::at));
}

// The status of the backups, worked out afresh.
Result<BackupStatus> backup_status(app::AppCore& app, const BackupEnv& env);

// The current problems, most urgent kinds first.
Result<std::vector<BackupAlert>> backup_alerts(app::AppCore& app, const BackupEnv& env);
// The same as JSON.
Result<std::string> backup_alerts_json(app::AppCore& app, const BackupEnv& env);

struct Failure {
  std::int64_t at = 0;
  std::string message;
};
Result<std::optional<Failure>> read_failure_record(app::AppCore& app, std::string_view key);

}  // namespace dv::backup
