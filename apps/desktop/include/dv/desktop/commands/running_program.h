#pragma once
// The handlers of backups, exports, support and updates that add what only
// the running program knows to the services' bodies: its version, where
// drives are mounted, the start's integrity check, the update keys and the
// shell. Their rows state the permission; the frame checks it before these
// run. The other commands of these areas name the services' bodies.
#include <optional>
#include <string>
#include <vector>

#include "dv/app/auth/actor.h"
#include "dv/app/backup/backup_commands.h"
#include "dv/app/backup/backup_folders.h"
#include "dv/app/backup/backup_reports.h"
#include "dv/app/backup/backup_secrets.h"
#include "dv/app/exports/full_export.h"
#include "dv/app/support/support_info.h"
#include "dv/app/updates/update_package.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

// The program's version and the folders where drives are mounted.
backup::BackupEnv backup_env(const AppState& app);

// A backup now, of the daily kind, whatever the hour and without a session:
// the exit routine's and the update installer's backup. Nothing without
// backup keys.
Result<void> run_forced_backup(AppState& app);

// The status and the current problems, with the drives of this computer.
Result<backup::BackupStatus> backup_status(AppState& app, const auth::Actor& actor);
Result<std::vector<backup::BackupAlert>> backup_alerts(AppState& app, const auth::Actor& actor);

// A manual backup, or a new recovery key followed by a backup (the owner
// only): both wait for the start check to pass.
Result<backup::BackupMade> run_backup(AppState& app, const auth::Actor& actor, std::optional<std::string> dest);
Result<backup::NewRecoveryKey> new_backup_recovery_key(AppState& app, const auth::Actor& actor,
                                                       std::string password);

// The owner's export of every record, under this program's version.
Result<exports::ExportReply> export_all_data(AppState& app, const auth::Actor& actor, std::string password,
                                             std::string dest);

// The support summary, and the same written to a file.
Result<support::SupportInfo> support_check(AppState& app, const auth::Actor& actor);
Result<support::SupportInfo> support_bundle(AppState& app, const auth::Actor& actor, std::string dest);
// Opens the maker's support page; needs no state and no session.
Result<void> open_support(const CommandEnv& env);

// Checks an update package against the program's keys and writes its
// installer into the updates folder.
Result<updates::PreparedUpdate> prepare_update(AppState& app, const auth::Actor& actor, std::string path);
// Opens a prepared installer, takes the forced backup and asks the shell to
// end the program with exit code 0. Never logs its errors.
Result<void> run_installer(const CommandEnv& env, std::string token, std::string installer_path);

// A CSV text the front end built, saved where the user chose; any signed-in
// session. Never logs its errors.
Result<void> save_csv(AppState& app, std::string token, std::string path, std::string contents);

}  // namespace dv::desktop
