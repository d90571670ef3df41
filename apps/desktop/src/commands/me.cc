/*
 * Loads the session reply for a token already held, with no password needed.
 */
#include "dv/app/auth/session_reply.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<auth::Session> me(AppState& app, std::string token) { return auth::load_me(app, token); }

}  // namespace dv::desktop
