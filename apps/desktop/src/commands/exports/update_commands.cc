#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/exports_commands.h"
#include "dv/app/auth/session_reply.h"

namespace dv::desktop {

Result<updates::PreparedUpdate> prepare_update(AppState& app, std::string token, std::string path) {
  return updates::prepare_update_file(app, app.update_keys, token, path);
}

Result<void> run_installer(const CommandEnv& env, std::string token, std::string installer_path) {
  if (const ApiError* boot_error = env.managed.boot_error()) return std::unexpected(*boot_error);
  std::shared_ptr<AppState> app = env.managed.app();
  DV_TRY(auth::load_me(*app, token));
  auto installer = DV_TRY(updates::prepared_installer(*app, installer_path));
  // Its backup cannot be made before the start check has passed.
  DV_TRY(app->start_check->require_passed(kUpdateWaitsForCheck));
  DV_TRY(app->opener.open(installer.string()));
  // The same forced backup as at exit, taken before the installer replaces
  // the program; its failure does not hold the update back.
  if (app->installer_backup) (void)app->installer_backup(*app);
  env.shell.request_exit(0);
  return {};
}

}  // namespace dv::desktop
