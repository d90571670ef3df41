#pragma once
// What the backup screen and the banners read: the status of the backups and
// the list of current problems with them, both worked out afresh each call.
#include <optional>
#include <string>

#include "dv/app/app_core.h"
#include "dv/app/backup/backup_folders.h"
#include "dv/core/result.h"

namespace dv::backup {

// The BackupStatus object as JSON.
Result<std::string> backup_status_json(app::AppCore& app, const BackupEnv& env);

// The list of BackupAlert objects as JSON.
Result<std::string> backup_alerts_json(app::AppCore& app, const BackupEnv& env);

struct Failure {
  std::int64_t at = 0;
  std::string message;
};
Result<std::optional<Failure>> read_failure_record(app::AppCore& app, std::string_view key);

}  // namespace dv::backup
