#include <cstdio>

#include "dv/app/backup/backup_reports.h"
#include "dv/app/backup/backup_schedule.h"
#include "dv/core/json/writer.h"
#include "dv/storage/meta.h"

namespace dv::backup {
namespace {

constexpr std::int64_t kWeekMs = 604'800'000;

std::string iso_local(const std::tm& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buf;
}

}  // namespace

Result<std::string> backup_status_json(app::AppCore& app, const BackupEnv& env) {
  auto dir = DV_TRY(backup_dir_path(app));
  auto last_pendrive = DV_TRY(meta_get_number(app, "last_pendrive_backup_at"));
  bool configured = false;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    auto keys = storage::meta_get(g, "backup_keys");
    if (!keys) return std::unexpected(store_error_to_api(keys.error()));
    configured = keys->has_value();
  }
  auto files = list_backup_files(dir);
  auto free = platform::free_space_bytes(dir);
  auto last_test = DV_TRY(meta_get_number(app, "last_restore_test_at"));
  auto last_backup = DV_TRY(meta_get_number(app, "last_backup_at"));
  bool overdue = !last_pendrive || app.clock.now_ms() - *last_pendrive > kWeekMs;
  auto volumes = platform::list_removable_volumes(env.drive_roots);

  json::Writer w;
  w.begin_object();
  w.member("configured", configured).member("dir", dir.string());
  w.member("last_backup_at", last_backup).member("last_pendrive_at", last_pendrive);
  w.member("pendrive_overdue", overdue);
  w.key("files").begin_array();
  for (const auto& f : files) {
    w.begin_object().member("path", f.path.string()).member("name", f.name);
    w.member("taken_at", iso_local(f.taken_at)).member("size", f.size).end_object();
  }
  w.end_array();
  w.key("volumes").begin_array();
  for (const auto& v : volumes) w.begin_object().member("name", v.name).member("path", v.path).end_object();
  w.end_array();
  w.member("free_bytes", free).member("last_restore_test_at", last_test);
  w.end_object();
  return w.take();
}

}  // namespace dv::backup
