/*
 * Passes an optional signature file path to the auth service; the file is not opened at this
 * layer.
 */
#include "dv/app/auth/signatures.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<void> set_signature_file(AppState& app, std::string token, Uuid user_id, std::optional<std::string> path) {
  return auth::set_signature_file(app, token, user_id, path);
}

}  // namespace dv::desktop
