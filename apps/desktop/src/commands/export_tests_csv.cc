#include "dv/app/auth/session_check.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/catalog_commands.h"
#include "dv/platform/save_target.h"

namespace dv::desktop {

// The session is checked before the path is touched; the file is written
// only where the path guard allows.
Result<void> export_tests_csv(AppState& app, std::string token, std::string dest) {
  DV_TRY(auth::current_session(app, token));
  auto target = platform::check_save_target(dest, app.own_folders());
  if (!target) return std::unexpected(catalog::save_failure(target.error()));
  return catalog::run_export_tests_csv(app.db, *target);
}

}  // namespace dv::desktop
