/*
 * Makes session tokens and keeps the idle lock and unlock count of each session entry. Once found
 * idle too long, an entry stays locked until reopen_session clears both lock and count.
 */
#include "dv/app/session.h"

#include "dv/core/codec.h"
#include "dv/core/random.h"

namespace dv::auth {

std::string new_session_token() { return hex_encode(random_bytes(kSessionTokenBytes)); }

SessionActivity check_session_activity(SessionEntry& entry, std::int64_t now_ms, std::int64_t idle_limit_ms) {
  // Wide arithmetic: a stored time far in the past must not overflow.
  const __int128 idle = static_cast<__int128>(now_ms) - entry.last_seen_ms;
  // Idle time equal to the limit is still active. A locked entry returns here without its
  // last-seen time being renewed.
  if (entry.locked || idle > idle_limit_ms) {
    entry.locked = true;
    return SessionActivity::Locked;
  }
  entry.last_seen_ms = now_ms;
  return SessionActivity::Active;
}

void reopen_session(SessionEntry& entry, std::int64_t now_ms) {
  entry.locked = false;
  entry.last_seen_ms = now_ms;
  entry.unlock_attempts = 0;
}

// Counts the attempt as it admits it, so failed attempts need no further call.
bool begin_unlock_attempt(SessionEntry& entry) {
  if (entry.unlock_attempts >= kMaxUnlockAttempts) return false;
  ++entry.unlock_attempts;
  return true;
}

bool unlock_attempts_used_up(const SessionEntry& entry) { return entry.unlock_attempts >= kMaxUnlockAttempts; }

std::size_t remove_user_sessions(SessionMap& sessions, const Uuid& user_id) {
  return std::erase_if(sessions, [&](const auto& item) { return item.second.user_id == user_id; });
}

}  // namespace dv::auth
