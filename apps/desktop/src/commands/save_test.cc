/*
 * Saves a catalog test for a caller with catalog_write and answers with its id as text.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/catalog_commands.h"

namespace dv::desktop {

Result<std::string> save_test(AppState& app, std::string token, catalog::TestSave input) {
  // Must come before the save, which needs the actor's writer.
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::catalog_write));
  const Uuid id = DV_TRY(catalog::run_save_test(app.db, actor.writer, std::move(input)));
  return id.to_string();
}

}  // namespace dv::desktop
