/*
 * Resets a user's password by handing the caller's token, the user id and the temporary password
 * to the auth service.
 */
#include "dv/app/auth/passwords.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<void> admin_reset_password(AppState& app, std::string token, Uuid user_id, std::string temp) {
  // No session or permission is checked at this level; the service's success or error goes back
  // unchanged.
  return auth::reset_user_password(app, token, user_id, temp);
}

}  // namespace dv::desktop
