/*
 * Gathers what a status view shows about backups: the stored times, the files in the backup
 * folder, its free space and the removable drives; it reads only and starts no backup.
 */
#include <cstdio>

#include "dv/app/backup/backup_reports.h"
#include "dv/app/backup/backup_schedule.h"
#include "dv/storage/meta.h"

namespace dv::backup {
namespace {

// Seven days of 86,400,000 ms.
constexpr std::int64_t kWeekMs = 604'800'000;

std::string iso_local(const std::tm& t) {
  char buf[32];
  // tm counts years from 1900 and months from 0, so 124 and 0 print as 2024-01.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buf;
}

}  // namespace

Result<BackupStatus> backup_status(app::AppCore& app, const BackupEnv& env) {
  auto dir = DV_TRY(backup_dir_path(app));
  auto last_pendrive = DV_TRY(meta_get_number(app, "last_pendrive_backup_at"));
  bool configured = false;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    auto keys = storage::meta_get(g, "backup_keys");
    if (!keys) return std::unexpected(store_error_to_api(keys.error()));
    // Only the record's presence counts; its content is not parsed here.
    configured = keys->has_value();
  }
  auto files = list_backup_files(dir);
  auto free = platform::free_space_bytes(dir);
  auto last_test = DV_TRY(meta_get_number(app, "last_restore_test_at"));
  auto last_backup = DV_TRY(meta_get_number(app, "last_backup_at"));
  // Overdue when no such backup is recorded; at exactly seven days it is not yet.
  bool overdue = !last_pendrive || app.clock.now_ms() - *last_pendrive > kWeekMs;
  auto volumes = platform::list_removable_volumes(env.drive_roots);

  BackupStatus status{configured, dir.string(), last_backup, last_pendrive, overdue, {}, std::move(volumes), free,
                      last_test};
  for (const auto& f : files) status.files.push_back({f.path.string(), f.name, iso_local(f.taken_at), f.size});
  return status;
}

}  // namespace dv::backup
