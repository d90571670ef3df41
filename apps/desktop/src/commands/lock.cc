/*
 * Locks the screen for the session named by the token, through the auth module.
 */
#include "dv/app/auth/sign_in.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<void> lock(AppState& app, std::string token) { return auth::lock_screen(app, token); }

}  // namespace dv::desktop
