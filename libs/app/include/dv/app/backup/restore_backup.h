#pragma once
// Working on a backup file the user picked: showing its header, proving that
// it opens, and staging it as "restore-staged.db" for the next start.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/backup/backup_format.h"
#include "dv/core/result.h"

namespace dv::backup {

inline constexpr std::string_view kStagedRestoreName = "restore-staged.db";

// What a test of a backup answers: the file's header and what it holds.
struct RestoreTestResult {
  std::int64_t created_at = 0;
  std::string lab_name;
  std::string app_version;
  std::int64_t patients = 0;
  std::int64_t orders = 0;
};

constexpr auto declare_record(record::Of<RestoreTestResult>) {
  using namespace record::fields;
  return record::table<RestoreTestResult>(
      "RestoreTestResult", time_ms("created_at", &RestoreTestResult::created_at),
      text("lab_name", &RestoreTestResult::lab_name), text("app_version", &RestoreTestResult::app_version),
      integer("patients", &RestoreTestResult::patients), integer("orders", &RestoreTestResult::orders));
}

// The checked manifest of a file (its payload's digest included).
Result<Manifest> inspect_backup_file(const std::filesystem::path& path);

// Decodes the file with the typed secret apart from the live database,
// checks it and counts its patients and orders; records the outcome.
Result<RestoreTestResult> test_backup_file(app::AppCore& app, const auth::Actor& actor,
                                           const std::filesystem::path& path, std::string_view secret);
// The same answered as the RestoreTestResult's JSON.
Result<std::string> run_test_backup(app::AppCore& app, const auth::Actor& actor, const std::filesystem::path& path,
                                    std::string_view secret);

// Decodes, checks and writes the backup, under this installation's database
// key, as the staged file. Stagings run one at a time; the staged file is
// replaced only by a complete one.
Result<Manifest> stage_backup_restore(app::AppCore& app, const std::filesystem::path& path, std::string_view secret);

// Staging by a signed-in user, audited.
Result<Manifest> run_stage_restore(app::AppCore& app, const auth::Actor& actor, const std::filesystem::path& path,
                                   std::string_view secret);

// Staging while the installation has no user; a user that appears meanwhile
// undoes it (Forbidden).
Result<Manifest> run_restore_fresh(app::AppCore& app, const std::filesystem::path& path, std::string_view secret);

}  // namespace dv::backup
