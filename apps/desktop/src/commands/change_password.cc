/*
 * Passes the old and new passwords with the token to the auth module, which changes the caller's
 * own password.
 */
#include "dv/app/auth/passwords.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<void> change_password(AppState& app, std::string token, std::string old_password, std::string new_password) {
  return auth::change_own_password(app, token, old_password, new_password);
}

}  // namespace dv::desktop
