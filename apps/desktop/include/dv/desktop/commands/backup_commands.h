#pragma once
// The commands of backups and restores. Reading a file's header and the
// restore of a new installation need no session; everything else needs
// backup_manage, and a new recovery key the owner.
#include <optional>
#include <string>

#include "dv/app/backup/backup_folders.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

// The program's version and the folders where drives are mounted.
backup::BackupEnv backup_env(const AppState& app);

// A backup now, of the daily kind, whatever the hour and without a session:
// the exit routine's and the update installer's backup. Nothing without
// backup keys.
Result<void> run_forced_backup(AppState& app);

Result<JsonText> backup_status(AppState& app, std::string token);
Result<JsonText> run_backup(AppState& app, std::string token, std::optional<std::string> dest);
Result<JsonText> backup_alerts(AppState& app, std::string token);
Result<JsonText> inspect_backup(AppState& app, std::string path);
Result<JsonText> test_backup(AppState& app, std::string token, std::string path, std::string secret);
Result<JsonText> stage_restore(AppState& app, std::string token, std::string path, std::string secret);
Result<JsonText> restore_fresh(AppState& app, std::string path, std::string secret);
Result<void> change_backup_password(AppState& app, std::string token, std::string password);
Result<JsonText> new_backup_recovery_key(AppState& app, std::string token, std::string password);

}  // namespace dv::desktop
