#pragma once
// The bodies of the backup commands that work on a backup file, or make one
// on demand. Reading a file's header and the restore of a new installation
// take no session; the others run behind backup_manage in their rows. What
// only the running program knows (its version, where drives are mounted, the
// start's integrity check) its handlers add before these run.
#include <optional>
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/backup/backup_folders.h"
#include "dv/app/backup/restore_backup.h"
#include "dv/app/backup/byte_count.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"

namespace dv::backup {

// What a backup on demand answers.
struct BackupMade {
  std::string path;
  std::uint64_t size = 0;
  bool verified = true;
};

constexpr auto declare_record(record::Of<BackupMade>) {
  using namespace record::fields;
  return record::table<BackupMade>("BackupMade", text("path", &BackupMade::path),
                                   field<ByteCount>("size", &BackupMade::size),
                                   boolean("verified", &BackupMade::verified));
}

// A manual backup, copied into `dest`'s backup folder as well when it names
// a folder (blank is none).
Result<BackupMade> run_backup(app::AppCore& app, const BackupEnv& env, const auth::Actor& actor,
                              const std::optional<std::string>& dest);

// The checked header of a file, as its thirteen keys.
Result<Manifest> inspect_backup(app::AppCore& app, std::string_view path);

// Opens the file with the typed secret apart from the live database and
// counts what it holds (run_test_backup).
Result<RestoreTestResult> test_backup(app::AppCore& app, const auth::Actor& actor, std::string_view path,
                                      std::string_view secret);

// The staged file's header (run_stage_restore, run_restore_fresh).
Result<Manifest> stage_restore(app::AppCore& app, const auth::Actor& actor, std::string_view path,
                               std::string_view secret);
Result<Manifest> restore_fresh(app::AppCore& app, std::string_view path, std::string_view secret);

}  // namespace dv::backup
