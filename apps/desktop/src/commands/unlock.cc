/*
 * Unlocks the screen through the auth service, from token and password, and returns a session.
 */
#include "dv/app/auth/sign_in.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<auth::Session> unlock(AppState& app, std::string token, std::string password) {
  return auth::unlock_screen(app, token, password);
}

}  // namespace dv::desktop
