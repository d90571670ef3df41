/*
 * Lists the packages as JSON for any signed-in user; the session is checked before the database
 * lock is taken for the load.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/catalog/catalog_load.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/catalog_commands.h"

namespace dv::desktop {

Result<JsonText> list_packages(AppState& app, std::string token) {
  DV_TRY(auth::current_session(app, token));
  auto g = DV_TRY(storage::lock_database(app.db));
  return JsonText{DV_TRY(catalog::list_packages_json(g))};
}

}  // namespace dv::desktop
