/*
 * Builds the environment the backup commands share, from the app version and default drive roots,
 * and runs the scheduled backup with its flag forced on.
 */
#include "dv/app/backup/backup_schedule.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/backup_commands.h"
#include "dv/platform/removable_drives.h"

namespace dv::desktop {

backup::BackupEnv backup_env(const AppState& app) { return {app.app_version, platform::default_drive_roots()}; }

Result<void> run_forced_backup(AppState& app) { return backup::run_scheduled_backup(app, backup_env(app), true); }

}  // namespace dv::desktop
