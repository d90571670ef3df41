/*
 * Signs out the session named by the token, through the auth module.
 */
#include "dv/app/auth/sign_in.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<void> logout(AppState& app, std::string token) { return auth::logout(app, token); }

}  // namespace dv::desktop
