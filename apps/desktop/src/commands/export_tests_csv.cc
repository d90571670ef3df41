#include "dv/app/auth/session_check.h"
#include "dv/app/catalog/tests_csv.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/catalog_commands.h"

namespace dv::desktop {

// The session is checked before the path is touched.
Result<void> export_tests_csv(AppState& app, std::string token, std::string dest) {
  DV_TRY(auth::current_session(app, token));
  return catalog::run_export_tests_csv(app.db, dest);
}

}  // namespace dv::desktop
