/*
 * Returns the backup alerts as JSON text to callers who may manage backups, built with the same
 * environment as the backups themselves.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/backup/backup_reports.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/backup_commands.h"

namespace dv::desktop {

Result<JsonText> backup_alerts(AppState& app, std::string token) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::backup_manage));
  return JsonText{DV_TRY(backup::backup_alerts_json(app, backup_env(app)))};
}

}  // namespace dv::desktop
