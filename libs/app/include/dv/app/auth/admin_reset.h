#pragma once
// Regaining an admin account with the support contact's help, without a
// session: the lab reads a challenge to support, support answers with a code
// made from it with this installation's support secret, and the code resets
// an admin's password. One challenge is pending at a time and every reset
// attempt uses it up.
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/core/result.h"

namespace dv::auth {

// The secret-store entries that hold this installation's support identifier
// and support secret, written at installation by `--provision-support`.
inline constexpr std::string_view kSupportIdSecret = "support-id";
inline constexpr std::string_view kSupportSecretSecret = "support-secret";

// A new challenge in place of any pending one.
Result<std::string> reset_challenge(app::AppCore& app);

// Checks the code against the pending challenge (used up whatever happens)
// and sets the admin's new password; a disabled admin is active again, and
// every session of that admin ends.
Result<void> reset_admin_password(app::AppCore& app, std::string_view username, std::string_view code,
                                  std::string_view password);

}  // namespace dv::auth
