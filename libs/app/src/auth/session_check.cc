/*
 * Turns a session token into an Actor, or into the error that the caller should pass on.
 * require_permission builds on current_session and adds the role check, so a missing or locked
 * session is reported before a missing permission.
 */
#include "dv/app/auth/session_check.h"

#include "dv/app/settings_store/load_settings.h"

namespace dv::auth {

ApiError sign_in_error() { return ApiError(ErrorCode::Unauthenticated, std::string(kSignInMessage)); }

Result<Actor> current_session(app::AppCore& app, std::string_view token) {
  // Read before the session map is taken: the two locks never nest here.
  const auto settings = DV_TRY(app::load_settings(app));
  const std::int64_t limit = idle_limit_ms(settings.idle_minutes);

  auto sessions = DV_TRY(app.sessions.lock());
  auto it = sessions->find(std::string(token));
  if (it == sessions->end()) return std::unexpected(sign_in_error());
  // This also writes to the shared entry, so the map's lock must still be held. A passing check
  // moves last_seen_ms to now, which extends the session.
  if (check_session_activity(it->second, app.clock.now_ms(), limit) == SessionActivity::Locked) {
    return std::unexpected(ApiError(ErrorCode::Locked, std::string(kLockedMessage)));
  }
  return actor_of(app, it->second);
}

Result<Actor> require_permission(app::AppCore& app, std::string_view token, Permission permission) {
  Actor actor = DV_TRY(current_session(app, token));
  if (!has_permission(actor.role, actor.extra_roles, permission)) {
    return std::unexpected(ApiError::forbidden(std::string(kForbiddenMessage)));
  }
  return actor;
}

Result<void> end_user_sessions(app::AppCore& app, const Uuid& user_id) {
  auto sessions = DV_TRY(app.sessions.lock());
  remove_user_sessions(*sessions, user_id);
  return {};
}

}  // namespace dv::auth
