/*
 * Builds the session reply from a token, a user and the lab name in the settings. load_me checks
 * the token first, then reads the user afresh from the database.
 */
#include "dv/app/auth/session_reply.h"

#include "dv/app/auth/session_check.h"
#include "dv/app/auth/user_store.h"
#include "dv/app/settings_store/load_settings.h"

namespace dv::auth {

Result<Session> build_session(app::AppCore& app, std::string token, User user) {
  auto settings = DV_TRY(app::load_settings(app));
  return Session{std::move(token), std::move(user), std::move(settings.lab_name)};
}

Result<Session> load_me(app::AppCore& app, std::string_view token) {
  const Actor actor = DV_TRY(current_session(app, token));
  User user;
  {
    // The guard ends with this block, so the database is not held while build_session loads the
    // settings.
    auto g = DV_TRY(storage::lock_database(app.db));
    user = DV_TRY(get_user(g, actor.user_id));
  }
  return build_session(app, std::string(token), std::move(user));
}

}  // namespace dv::auth
