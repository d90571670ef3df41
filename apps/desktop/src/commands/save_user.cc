/*
 * Saves a user through the auth service, turning the command's id type into the service's own.
 */
#include "dv/app/auth/user_admin.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<std::string> save_user(AppState& app, std::string token, std::optional<IdVersion> id, auth::UserInput input) {
  std::optional<auth::UserVersion> target;
  // Without an id the target stays empty.
  if (id) target = auth::UserVersion{id->id, id->version};
  return auth::save_user(app, token, target, input);
}

}  // namespace dv::desktop
