#pragma once
// The Session reply of login, unlock and `me` (the record is declared in
// user.h).
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/user.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"

namespace dv::auth {

// The reply for the token and the user; reads the lab name from the settings.
Result<Session> build_session(app::AppCore& app, std::string token, User user);

// The session check, then the session's user read afresh.
Result<Session> load_me(app::AppCore& app, std::string_view token);

}  // namespace dv::auth
