/*
 * Signs a user in by name and password; it takes no token, and the reply is a session.
 */
#include "dv/app/auth/sign_in.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<auth::Session> login(AppState& app, std::string username, std::string password) {
  return auth::login(app, username, password);
}

}  // namespace dv::desktop
