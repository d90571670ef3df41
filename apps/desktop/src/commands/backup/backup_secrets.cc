// The commands that change what opens backup files.
#include "dv/app/auth/session_check.h"
#include "dv/app/backup/backup_secrets.h"
#include "dv/core/json/writer.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/backup_commands.h"

namespace dv::desktop {

Result<void> change_backup_password(AppState& app, std::string token, std::string password) {
  auto actor = DV_TRY(auth::require_permission(app, token, auth::Permission::backup_manage));
  return backup::change_backup_password(app, actor, password);
}

Result<JsonText> new_backup_recovery_key(AppState& app, std::string token, std::string password) {
  auto actor = DV_TRY(auth::require_permission(app, token, auth::Permission::backup_manage));
  // The new key is followed by a backup under it: both wait for the check.
  DV_TRY(app.start_check->require_passed(kBackupWaitsForCheck));
  auto made = DV_TRY(backup::new_backup_recovery_key(app, backup_env(app), actor, password));
  json::Writer w;
  w.begin_object().member("recovery_key", made.recovery_key).member("backup_error", made.backup_error).end_object();
  return JsonText{w.take()};
}

}  // namespace dv::desktop
