#pragma once
// Sessions live only in memory: a random token names an entry of the session
// map. The token is the whole credential, so it is never written to the
// database, the log or the audit trail.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dv/core/uuid.h"
#include "dv/domain/auth/role.h"

namespace dv::auth {

inline constexpr std::size_t kSessionTokenBytes = 32;
// Unlock attempts a session may take without the right password; the one
// that uses up the last ends the session.
inline constexpr std::uint32_t kMaxUnlockAttempts = 5;

// 32 bytes of the secure random source as 64 lower-case hex characters.
std::string new_session_token();

struct SessionEntry {
  Uuid user_id;
  Role role = Role::reception;  // copied at sign-in; a role change ends the session
  std::vector<Role> extra_roles;
  std::int64_t last_seen_ms = 0;  // last accepted check, sign-in or unlock
  bool locked = false;
  std::uint32_t unlock_attempts = 0;  // unlocks tried since sign-in or the last good unlock

  bool operator==(const SessionEntry&) const = default;
};

// Token text to entry. One user may hold any number of sessions.
using SessionMap = std::unordered_map<std::string, SessionEntry>;

enum class SessionActivity { Active, Locked };

// The idle limit of the lab settings' idle_minutes.
constexpr std::int64_t idle_limit_ms(std::int64_t idle_minutes) { return idle_minutes * 60000; }

// The idle lock of every session check. A locked entry, or one idle for
// longer than the limit (exactly the limit passes; a clock that went back
// passes), is marked locked and stays so until unlocked. Otherwise now becomes
// its last activity.
SessionActivity check_session_activity(SessionEntry& entry, std::int64_t now_ms, std::int64_t idle_limit_ms);

// A successful unlock: the entry opens again as of now.
void reopen_session(SessionEntry& entry, std::int64_t now_ms);

// Counts an unlock attempt before its password is checked, so that attempts
// running side by side are all counted. False (nothing counted) when the
// session has no attempt left.
bool begin_unlock_attempt(SessionEntry& entry);

// After a wrong password: true when that attempt was the session's last, and
// the session must end.
bool unlock_attempts_used_up(const SessionEntry& entry);

// Removes every session of the user; answers how many there were.
std::size_t remove_user_sessions(SessionMap& sessions, const Uuid& user_id);

}  // namespace dv::auth
