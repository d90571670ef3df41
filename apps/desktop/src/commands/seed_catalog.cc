/*
 * Loads the starter catalog for a caller with catalog_write and returns the service's number.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/catalog/starter_catalog.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/catalog_commands.h"

namespace dv::desktop {

Result<std::uint32_t> seed_catalog(AppState& app, std::string token) {
  // A refused permission returns here, before the catalog is touched.
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::catalog_write));
  return catalog::run_seed_catalog(app.db, actor.writer);
}

}  // namespace dv::desktop
