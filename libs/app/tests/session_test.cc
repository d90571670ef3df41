/*
 * These tests drive the in-memory session rules directly, passing times in as numbers, so nothing
 * waits on a real clock. A session entry carries the last activity time, the lock flag and the
 * unlock count. The activity check and the unlock functions change that entry in place, so the
 * order of calls within a test matters. Reopening is the step that clears the lock and the count
 * together.
 */
#include "dv/app/session.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace dv::auth {
namespace {

TEST(SessionToken, SixtyFourLowerHexAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto t = new_session_token();
    ASSERT_EQ(t.size(), 64u);
    for (char c : t) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(SessionActivity, IdleLimitAndTheLockThatStays) {
  // Five minutes times 60 seconds times 1000 gives 300000 milliseconds.
  const std::int64_t limit = idle_limit_ms(5);
  ASSERT_EQ(limit, 300000);
  struct Case {
    std::int64_t last_seen;
    bool locked;
    std::int64_t now;
    SessionActivity expected;
  };
  // In the last two rows the true difference does not fit a signed 64-bit integer, so a plain now
  // minus last_seen would overflow. A clock that went back counts as no idle time.
  const Case cases[] = {
      {1'000'000, false, 1'300'000, SessionActivity::Active},  // exactly the limit passes
      {1'000'000, false, 1'300'001, SessionActivity::Locked},  // one millisecond more locks
      {1'000'000, false, 999'000, SessionActivity::Active},    // clock went back
      {1'000'000, true, 1'000'001, SessionActivity::Locked},   // locked stays locked
      {LLONG_MIN, false, LLONG_MAX, SessionActivity::Locked},  // no overflow
      {LLONG_MAX, false, LLONG_MIN, SessionActivity::Active},
  };
  for (const auto& c : cases) {
    SessionEntry e{Uuid{}, Role::technician, {}, c.last_seen, c.locked, 0};
    EXPECT_EQ(check_session_activity(e, c.now, limit), c.expected) << c.last_seen << " -> " << c.now;
    if (c.expected == SessionActivity::Active) {
      // An active check moves the time to now even when that is earlier: 1000000 becomes 999000.
      EXPECT_EQ(e.last_seen_ms, c.now);
    } else {
      EXPECT_TRUE(e.locked);
      EXPECT_EQ(e.last_seen_ms, c.last_seen);
    }
  }

  SessionEntry e{Uuid{}, Role::reception, {}, 0, false, 0};
  EXPECT_EQ(check_session_activity(e, 300001, limit), SessionActivity::Locked);
  EXPECT_EQ(check_session_activity(e, 300002, limit), SessionActivity::Locked);  // no fresh start
  reopen_session(e, 400000);
  // Reopening restarts the idle time at 400000, so 700000 is exactly at the limit and still
  // passes.
  EXPECT_EQ(check_session_activity(e, 400000 + limit, limit), SessionActivity::Active);
}

TEST(SessionUnlock, FiveAttemptsWithoutTheRightPasswordUseTheSessionUp) {
  SessionEntry e{Uuid{}, Role::admin, {}, 0, true, 0};
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(begin_unlock_attempt(e)) << i;
    EXPECT_FALSE(unlock_attempts_used_up(e)) << i;
  }
  // The attempt is counted when it begins, before its password is judged. The fifth may therefore
  // run although the count already reads as used up.
  ASSERT_TRUE(begin_unlock_attempt(e));
  EXPECT_TRUE(unlock_attempts_used_up(e));
  // Attempts still running when the last one began are refused outright.
  EXPECT_FALSE(begin_unlock_attempt(e));
  // A refused attempt does not raise the count.
  EXPECT_EQ(e.unlock_attempts, kMaxUnlockAttempts);

  SessionEntry f{Uuid{}, Role::admin, {}, 0, true, 0};
  for (int i = 0; i < 4; ++i) begin_unlock_attempt(f);
  ASSERT_TRUE(begin_unlock_attempt(f));
  reopen_session(f, 10);  // the right password starts the count again
  EXPECT_FALSE(f.locked);
  EXPECT_EQ(f.unlock_attempts, 0u);
  EXPECT_TRUE(begin_unlock_attempt(f));
  EXPECT_FALSE(unlock_attempts_used_up(f));
}

TEST(SessionMapTest, EndingAUsersSessionsLeavesOthers) {
  const Uuid alice = new_uuid_v7(), bob = new_uuid_v7();
  SessionMap map;
  map["a1"] = {alice, Role::admin, {}, 0, false, 0};
  map["a2"] = {alice, Role::admin, {}, 0, true, 0};
  map["b1"] = {bob, Role::technician, {Role::reception}, 0, false, 0};
  // Locked and unlocked sessions of the user both go, and the result is the number removed.
  EXPECT_EQ(remove_user_sessions(map, alice), 2u);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_TRUE(map.contains("b1"));
  EXPECT_EQ(remove_user_sessions(map, alice), 0u);
}

}  // namespace
}  // namespace dv::auth
