#pragma once
// The Session reply of login, unlock and `me`.
#include <string>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/user.h"
#include "dv/core/json/writer.h"
#include "dv/core/result.h"

namespace dv::auth {

struct Session {
  std::string token;
  User user;
  std::string lab_name;
};

// {"token","user","permissions","lab_name"}; the permissions are those of the
// user record's roles.
void write_json(json::Writer& w, const Session& s);

// The reply for the token and the user; reads the lab name from the settings.
Result<Session> build_session(app::AppCore& app, std::string token, User user);

// The session check, then the session's user read afresh.
Result<Session> load_me(app::AppCore& app, std::string_view token);

}  // namespace dv::auth
