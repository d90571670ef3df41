#pragma once
// The check that opens every signed-in command: the token must name a live
// session whose screen is not locked and that has not been idle longer than
// the lab's idle_minutes. Each passed check counts as activity.
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/domain/auth/permission.h"

namespace dv::auth {

inline constexpr std::string_view kSignInMessage = "Please sign in";
inline constexpr std::string_view kLockedMessage = "Screen locked — enter your password";

ApiError sign_in_error();  // Unauthenticated "Please sign in"

// The session check alone, for commands that need a signed-in user and no
// permission. Reads the settings first (taking and releasing the database
// lock), then takes the session map: the caller must hold neither lock.
// Unauthenticated for an unknown token; Locked for a locked or idle session,
// which stays locked until unlock.
Result<Actor> current_session(app::AppCore& app, std::string_view token);

// current_session, then the grant check: Forbidden "You don't have permission
// to do this" when none of the user's roles grants the permission.
Result<Actor> require_permission(app::AppCore& app, std::string_view token, Permission permission);

// Ends every session of the user. Takes the session map: the caller must not
// hold the database lock.
Result<void> end_user_sessions(app::AppCore& app, const Uuid& user_id);

}  // namespace dv::auth
