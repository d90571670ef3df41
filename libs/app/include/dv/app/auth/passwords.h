#pragma once
// Changing a password from inside the system: one's own, proving the current
// one, or another user's by an admin, as a temporary password.
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::auth {

// Any signed-in user, for their own account. The new password's rule is
// checked before the current password; a wrong current password writes
// nothing and is no sign-in failure. Every session goes on.
Result<void> change_own_password(app::AppCore& app, std::string_view token, std::string_view old_password,
                                 std::string_view new_password);

// An admin sets a temporary password that must be changed at the next
// sign-in; the owner's password is never reset this way, an admin's only by
// the owner. Every session of the user ends.
Result<void> reset_user_password(app::AppCore& app, std::string_view token, const Uuid& user_id,
                                 std::string_view temp_password);

// The same in the shape the command table runs them: the table checks the
// session (and users_manage for the reset) before a body runs.
Result<void> change_own_password(app::AppCore& app, const Actor& actor, std::string_view old_password,
                                 std::string_view new_password);
Result<void> reset_user_password(app::AppCore& app, const Actor& actor, const Uuid& user_id,
                                 std::string_view temp_password);

}  // namespace dv::auth
