/*
 * Returns a user's signature from the auth service, where an empty optional is distinct from an
 * error.
 */
#include "dv/app/auth/signatures.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<std::optional<std::string>> signature_png(AppState& app, std::string token, Uuid user_id) {
  return auth::signature_png(app, token, user_id);
}

}  // namespace dv::desktop
