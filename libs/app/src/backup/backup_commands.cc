/*
 * Entry points that hand the backup commands on to the code that makes, inspects, tests and
 * restores backup files. Only run_backup does work of its own: it turns its arguments into options
 * for a manual backup and narrows the outcome to path, size and verified flag.
 */
#include "dv/app/backup/backup_commands.h"

#include "dv/app/backup/create_backup.h"
#include "dv/app/backup/restore_backup.h"

namespace dv::backup {

Result<BackupMade> run_backup(app::AppCore& app, const BackupEnv& env, const auth::Actor& actor,
                              const std::optional<std::string>& dest) {
  CreateBackupOptions o;
  o.actor = actor;
  o.kind = BackupKind::manual;
  // A blank dest counts as none and leaves o.dest untouched; otherwise the backup goes into the
  // branded folder inside dest, not into dest itself.
  if (dest && dest->find_first_not_of(" \t\r\n") != std::string::npos) o.dest = backup_folder_path(*dest);
  auto made = DV_TRY(create_backup(app, env, o));
  return BackupMade{std::move(made.path), made.size, made.verified};
}

Result<Manifest> inspect_backup(app::AppCore&, std::string_view path) { return inspect_backup_file(path); }

Result<RestoreTestResult> test_backup(app::AppCore& app, const auth::Actor& actor, std::string_view path,
                                      std::string_view secret) {
  return test_backup_file(app, actor, path, secret);
}

Result<Manifest> stage_restore(app::AppCore& app, const auth::Actor& actor, std::string_view path,
                               std::string_view secret) {
  return run_stage_restore(app, actor, path, secret);
}

Result<Manifest> restore_fresh(app::AppCore& app, std::string_view path, std::string_view secret) {
  return run_restore_fresh(app, path, secret);
}

}  // namespace dv::backup
