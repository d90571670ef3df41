/*
 * Passes an admin password reset, by username and code, to the auth service; no session token is
 * taken.
 */
#include "dv/app/auth/admin_reset.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<void> reset_admin(AppState& app, std::string username, std::string code, std::string password) {
  return auth::reset_admin_password(app, username, code, password);
}

}  // namespace dv::desktop
