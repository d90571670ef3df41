/*
 * Forwards an ownership transfer to the auth service, with the password as well as the token.
 */
#include "dv/app/auth/user_admin.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<void> transfer_ownership(AppState& app, std::string token, Uuid to_user_id, std::string password) {
  return auth::transfer_ownership(app, token, to_user_id, password);
}

}  // namespace dv::desktop
