// The commands on a backup file the user picked.
#include "dv/app/auth/session_check.h"
#include "dv/app/backup/restore_backup.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/backup_commands.h"

namespace dv::desktop {

// Takes no token or secret and leaves the app state unused: the manifest comes from the picked
// file's path alone.
Result<JsonText> inspect_backup(AppState&, std::string path) {
  return JsonText{backup::manifest_to_json(DV_TRY(backup::inspect_backup_file(path)))};
}

// The secret is needed here, unlike in inspect_backup, and the actor is passed on with it.
Result<JsonText> test_backup(AppState& app, std::string token, std::string path, std::string secret) {
  auto actor = DV_TRY(auth::require_permission(app, token, auth::Permission::backup_manage));
  return JsonText{DV_TRY(backup::run_test_backup(app, actor, path, secret))};
}

// Needs the backup permission, and replies with the manifest in the same form as inspect_backup.
Result<JsonText> stage_restore(AppState& app, std::string token, std::string path, std::string secret) {
  auto actor = DV_TRY(auth::require_permission(app, token, auth::Permission::backup_manage));
  return JsonText{backup::manifest_to_json(DV_TRY(backup::run_stage_restore(app, actor, path, secret)))};
}

// Takes no token, so unlike stage_restore it has no actor to pass on.
Result<JsonText> restore_fresh(AppState& app, std::string path, std::string secret) {
  return JsonText{backup::manifest_to_json(DV_TRY(backup::run_restore_fresh(app, path, secret)))};
}

}  // namespace dv::desktop
