/*
 * Saves a catalog package for a caller with catalog_write and answers with its id as text.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/catalog/catalog_save.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/catalog_commands.h"

namespace dv::desktop {

Result<std::string> save_package(AppState& app, std::string token, std::optional<catalog::PackageKey> id,
                                 catalog::PackageInput input) {
  // An error returns from here, so the save is not reached; the actor also supplies its writer.
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::catalog_write));
  const Uuid saved = DV_TRY(catalog::run_save_package(app.db, actor.writer, id, std::move(input)));
  return saved.to_string();
}

}  // namespace dv::desktop
