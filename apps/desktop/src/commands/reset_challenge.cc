/*
 * Returns the auth service's reset challenge text, and takes no token for it.
 */
#include "dv/app/auth/admin_reset.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<std::string> reset_challenge(AppState& app) { return auth::reset_challenge(app); }

}  // namespace dv::desktop
