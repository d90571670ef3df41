/*
 * Forwards the removal of a user to the auth service, token included, and returns its result.
 */
#include "dv/app/auth/user_admin.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<void> remove_user(AppState& app, std::string token, Uuid user_id) {
  return auth::remove_user(app, token, user_id);
}

}  // namespace dv::desktop
