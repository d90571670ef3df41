#include "dv/app/auth/password_hash.h"
#include "dv/app/auth/sign_in.h"
#include "dv/app/auth/user_store.h"
#include "dv/domain/auth/username.h"

namespace dv::auth {
namespace {

ApiError wrong_login() { return ApiError(ErrorCode::Unauthenticated, std::string(kWrongLoginMessage)); }
ApiError locked_out() { return ApiError(ErrorCode::Locked, std::string(kLockedOutMessage)); }

}  // namespace

Result<Session> login(app::AppCore& app, std::string_view username, std::string_view password) {
  const std::string name = login_name_form(username);
  std::optional<User> found;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    found = DV_TRY(find_user_by_username(g, name));
  }
  if (!found) {
    // The same cost as a known name, so timing does not tell names apart.
    (void)verify_password(password, dummy_password_hash());
    return std::unexpected(wrong_login());
  }
  User& user = *found;
  const std::int64_t now = app.clock.now_ms();
  if (user.locked_until && *user.locked_until > now) return std::unexpected(locked_out());

  // No lock is held while Argon2 runs.
  if (!verify_password(password, user.password_hash)) {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(record_failed_login(g, user.id, now));
    return std::unexpected(wrong_login());
  }
  if (!user.active) return std::unexpected(ApiError::forbidden("This account is disabled"));
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    if (!DV_TRY(record_login(g, user.id, now))) return std::unexpected(locked_out());
  }

  std::string token = new_session_token();
  {
    auto sessions = DV_TRY(app.sessions.lock());
    (*sessions)[token] = SessionEntry{user.id, user.role, user.extra_roles, now, false, 0};
  }
  // The record read before this sign-in: its last_login_at is the one before.
  return build_session(app, std::move(token), std::move(user));
}

}  // namespace dv::auth
