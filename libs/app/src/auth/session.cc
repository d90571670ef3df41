/*
 * Applies the idle, lock and failed-unlock rules to single session entries, and makes tokens for
 * new ones. Nothing here takes a lock or reads a clock, so callers pass the time in.
 */
#include "dv/app/auth/session.h"

#include "dv/core/codec.h"
#include "dv/core/random.h"

namespace dv::auth {

std::string new_session_token() { return hex_encode(random_bytes(kSessionTokenBytes)); }

SessionActivity check_session_activity(SessionEntry& entry, std::int64_t now_ms, std::int64_t idle_limit_ms) {
  // Wide arithmetic: a stored time far in the past must not overflow.
  const __int128 idle = static_cast<__int128>(now_ms) - entry.last_seen_ms;
  // The lock sticks: once set, later checks answer Locked until reopen_session clears it. Idle
  // time exactly at the limit still counts as active.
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
  entry.failed_unlocks = 0;
}

bool count_failed_unlock(SessionEntry& entry) {
  // Stops counting at the maximum, so further failures still answer true and cannot overflow the
  // counter.
  if (entry.failed_unlocks < kMaxUnlockAttempts) ++entry.failed_unlocks;
  return entry.failed_unlocks >= kMaxUnlockAttempts;
}

std::size_t remove_user_sessions(SessionMap& sessions, const Uuid& user_id) {
  return std::erase_if(sessions, [&](const auto& item) { return item.second.user_id == user_id; });
}

}  // namespace dv::auth
