/*
 * Makes a backup on request and replies with its path, size and verified flag. The permission
 * check comes first, then the start check, and only then is the backup created.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/backup/create_backup.h"
#include "dv/core/json/writer.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/backup_commands.h"

namespace dv::desktop {

Result<JsonText> run_backup(AppState& app, std::string token, std::optional<std::string> dest) {
  auto actor = DV_TRY(auth::require_permission(app, token, auth::Permission::backup_manage));
  DV_TRY(app.start_check->require_passed(kBackupWaitsForCheck));
  backup::CreateBackupOptions o;
  o.actor = actor;
  o.kind = backup::BackupKind::manual;
  // A dest that is missing or holds only blanks, tabs or line ends leaves o.dest at its default.
  if (dest && dest->find_first_not_of(" \t\r\n") != std::string::npos) o.dest = backup::backup_folder_path(*dest);
  auto made = DV_TRY(backup::create_backup(app, backup_env(app), o));
  json::Writer w;
  w.begin_object().member("path", made.path).member("size", made.size).member("verified", made.verified).end_object();
  return JsonText{w.take()};
}

}  // namespace dv::desktop
