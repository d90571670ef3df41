#include "dv/app/auth/password_hash.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/auth/sign_in.h"
#include "dv/app/auth/user_store.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/transaction.h"

namespace dv::auth {

Result<void> logout(app::AppCore& app, std::string_view token) {
  auto sessions = DV_TRY(app.sessions.lock());
  auto node = sessions->extract(std::string(token));
  if (node.empty()) return {};
  // The one place that holds both locks: the session map first.
  auto g = DV_TRY(storage::lock_database(app.db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(storage::append_audit(g, node.mapped().user_id, "auth.logout", std::nullopt, json::Value(json::Object{})));
  DV_TRY(tx.commit());
  return {};
}

Result<void> lock_screen(app::AppCore& app, std::string_view token) {
  auto sessions = DV_TRY(app.sessions.lock());
  if (auto it = sessions->find(std::string(token)); it != sessions->end()) it->second.locked = true;
  return {};
}

Result<Session> unlock_screen(app::AppCore& app, std::string_view token, std::string_view password) {
  const std::string key(token);
  Uuid user_id;
  {
    auto sessions = DV_TRY(app.sessions.lock());
    auto it = sessions->find(key);
    if (it == sessions->end()) return std::unexpected(sign_in_error());
    // Counted before the password is checked, so that guesses sent side by
    // side cannot get past the limit while Argon2 runs.
    if (!begin_unlock_attempt(it->second)) {
      sessions->erase(it);
      return std::unexpected(sign_in_error());
    }
    user_id = it->second.user_id;
  }
  User user;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    user = DV_TRY(get_user(g, user_id));
  }
  // An inactive account is not verified at all.
  if (user.active && verify_password(password, user.password_hash)) {
    {
      auto sessions = DV_TRY(app.sessions.lock());
      auto it = sessions->find(key);
      // Ended meanwhile (sign-out, a used-up attempt, an admin's change): the
      // token opens nothing any more.
      if (it == sessions->end()) return std::unexpected(sign_in_error());
      reopen_session(it->second, app.clock.now_ms());
    }
    return build_session(app, key, std::move(user));
  }
  {
    auto sessions = DV_TRY(app.sessions.lock());
    auto it = sessions->find(key);
    if (it != sessions->end() && unlock_attempts_used_up(it->second)) sessions->erase(it);
  }
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(record_failed_unlock(g, user_id));
  }
  return std::unexpected(ApiError(ErrorCode::Unauthenticated, "Wrong password"));
}

}  // namespace dv::auth
