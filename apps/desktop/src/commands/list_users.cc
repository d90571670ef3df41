/*
 * Returns the user list from the auth module, which gets the caller's token.
 */
#include "dv/app/auth/user_admin.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<auth::UserList> list_users(AppState& app, std::string token) { return auth::list_users(app, token); }

}  // namespace dv::desktop
