// What the running program adds to the services of backups, exports, support
// and updates.
#include "dv/desktop/commands/running_program.h"

#include "dv/app/auth/session_reply.h"
#include "dv/app/backup/backup_reports.h"
#include "dv/app/backup/backup_schedule.h"
#include "dv/app/exports/csv_exports.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/build_settings.h"
#include "dv/platform/app_log.h"
#include "dv/platform/removable_drives.h"

namespace dv::desktop {

backup::BackupEnv backup_env(const AppState& app) {
  // Backups do not wait for the start's data check: until it has passed they
  // delete no old file, and its finding refuses them.
  auto checked = [check = app.start_check]() -> Result<bool> {
    if (!check) return true;
    if (const ApiError* finding = check->finding()) return std::unexpected(*finding);
    return check->outcome() == StartCheck::Outcome::passed;
  };
  auto log = [path = log_path_for(app.data_dir)](const std::string& line) { platform::append_log_line(path, line); };
  return {app.app_version, platform::default_drive_roots(), std::move(checked), std::move(log)};
}

Result<void> run_forced_backup(AppState& app) { return backup::run_scheduled_backup(app, backup_env(app), true); }

Result<backup::BackupStatus> backup_status(AppState& app, const auth::Actor&) {
  return backup::backup_status(app, backup_env(app));
}

Result<std::vector<backup::BackupAlert>> backup_alerts(AppState& app, const auth::Actor&) {
  return backup::backup_alerts(app, backup_env(app));
}

Result<backup::BackupMade> run_backup(AppState& app, const auth::Actor& actor, std::optional<std::string> dest) {
  return backup::run_backup(app, backup_env(app), actor, dest);
}

Result<backup::NewRecoveryKey> new_backup_recovery_key(AppState& app, const auth::Actor& actor,
                                                       std::string password) {
  return backup::new_backup_recovery_key(app, backup_env(app), actor, password);
}

Result<exports::ExportReply> export_all_data(AppState& app, const auth::Actor& actor, std::string password,
                                             std::string dest) {
  return exports::export_all_data(app, app.app_version, actor, password, dest);
}

Result<support::SupportInfo> support_check(AppState& app, const auth::Actor&) {
  return support::run_support_check(app, app.app_version);
}

Result<support::SupportInfo> support_bundle(AppState& app, const auth::Actor& actor, std::string dest) {
  return support::support_bundle(app, app.app_version, actor, dest);
}

Result<void> open_support(const CommandEnv& env) { return env.opener.open(kSupportUrl); }

Result<updates::PreparedUpdate> prepare_update(AppState& app, const auth::Actor& actor, std::string path) {
  return updates::prepare_update(app, app.update_keys, actor, path);
}

Result<void> run_installer(const CommandEnv& env, std::string token, std::string installer_path) {
  if (const ApiError* boot_error = env.managed.boot_error()) return std::unexpected(*boot_error);
  std::shared_ptr<AppState> app = env.managed.app();
  DV_TRY(auth::load_me(*app, token));
  auto installer = DV_TRY(updates::prepared_installer(*app, installer_path));
  // Its backup is refused after a finding of the start's data check: so is
  // the update.
  if (const ApiError* finding = app->start_check ? app->start_check->finding() : nullptr) {
    return std::unexpected(*finding);
  }
  // The same forced backup as at exit, taken before the installer is opened
  // and can replace the program; its failure does not hold the update back.
  if (app->installer_backup) (void)app->installer_backup(*app);
  DV_TRY(app->opener.open(installer.string()));
  env.shell.request_exit(0);
  return {};
}

Result<void> save_csv(AppState& app, std::string token, std::string path, std::string contents) {
  return exports::run_save_csv(app, token, path, contents);
}

}  // namespace dv::desktop
