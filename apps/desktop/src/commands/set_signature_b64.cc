/*
 * Passes a user's signature, as optional base64 text, to the auth service; an absent value is
 * forwarded too.
 */
#include "dv/app/auth/signatures.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<void> set_signature_b64(AppState& app, std::string token, Uuid user_id, std::optional<std::string> png_b64) {
  return auth::set_signature_b64(app, token, user_id, png_b64);
}

}  // namespace dv::desktop
