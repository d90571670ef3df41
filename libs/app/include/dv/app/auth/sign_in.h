#pragma once
// Opening, ending, locking and reopening a session.
#include <cstdint>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/session_reply.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/database_lock.h"

namespace dv::auth {

// Five wrong passwords in a row lock the account out of sign-in for five
// minutes and start the count again.
inline constexpr std::int64_t kMaxLoginAttempts = 5;
inline constexpr std::int64_t kLoginLockMs = 300000;

inline constexpr std::string_view kWrongLoginMessage = "Wrong username or password";
inline constexpr std::string_view kLockedOutMessage = "Too many wrong attempts. Try again in 5 minutes.";

// The name is trimmed and lower-cased; the password is taken as typed. An
// unknown name costs one verification against the dummy hash and answers
// exactly like a wrong password.
Result<Session> login(app::AppCore& app, std::string_view username, std::string_view password);

// Ends the session and audits it; null for an unknown token.
Result<void> logout(app::AppCore& app, std::string_view token);

// Locks the session's screen; nothing for an unknown token.
Result<void> lock_screen(app::AppCore& app, std::string_view token);

// Reopens (and refreshes) the session with its user's password. A session
// takes at most kMaxUnlockAttempts without the right password: the attempt
// that uses up the last ends it, so sign-in and its lock-out apply again.
Result<Session> unlock_screen(app::AppCore& app, std::string_view token, std::string_view password);

// The storage steps, each one transaction on the caller's locked connection.

// A wrong password: the count and the lock-out are worked out in one
// statement from the stored values, so attempts side by side each count, and
// a lock-out in force is never lifted by one of them. Audits
// "auth.login_failed".
Result<void, StoreError> record_failed_login(storage::DatabaseGuard& g, const Uuid& user_id, std::int64_t now_ms);

// A right password: clears the count and an expired lock-out and audits
// "auth.login". False (nothing written) when a lock-out came into force since
// the row was read.
Result<bool, StoreError> record_login(storage::DatabaseGuard& g, const Uuid& user_id, std::int64_t now_ms);

// Audits "auth.unlock_failed".
Result<void, StoreError> record_failed_unlock(storage::DatabaseGuard& g, const Uuid& user_id);

}  // namespace dv::auth
