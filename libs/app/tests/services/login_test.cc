// Sign-in with its lock-out, sign-out, the screen lock and unlock.
#include <gtest/gtest.h>

#include "dv/app/auth/session_check.h"
#include "dv/app/auth/sign_in.h"
#include "services_fixture.h"

namespace dv::auth {
namespace {

using namespace app::testing;

// The same reply serves an unknown name and a wrong password, so the answer does not tell which
// names exist.
const ApiError kWrongLogin = err(ErrorCode::Unauthenticated, "Wrong username or password");
// The text is fixed: it still says 5 minutes when a single millisecond of the lock is left.
const ApiError kLockedOut = err(ErrorCode::Locked, "Too many wrong attempts. Try again in 5 minutes.");

// Drives login, logout, lock_screen and unlock_screen against one account and then checks both the
// reply and what was stored. Wrong passwords at sign-in raise a counter on the user row, and the
// fifth swaps that counter for a lock with an end time. Time moves only when a test advances the
// clock, so the limits can be checked to the millisecond.
struct Login : ::testing::Test {
  ServiceState s;
  Uuid rao = s.add_user("dr.rao", Role::pathologist, "correct horse");

  std::int64_t failures() { return s.count("SELECT failed_attempts FROM users WHERE username = 'dr.rao'"); }
  // A NULL column is read as the word none and handed on as nullopt. A lock comes back as decimal
  // text, which is why tests compare it with std::to_string.
  std::optional<std::string> locked_until() {
    auto v = s.one("SELECT coalesce(locked_until, 'none') FROM users WHERE username = 'dr.rao'");
    return v == "none" ? std::nullopt : v;
  }
};

TEST_F(Login, NamesAreTrimmedAndLowerCasedPasswordsTakenAsTyped) {
  auto session = login(*s.app, "  Dr.RAO \t", "correct horse");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user.id, rao);
  EXPECT_EQ(session->token.size(), 64u);
  // One trailing space makes the password wrong: unlike the name, it is neither trimmed nor
  // folded.
  EXPECT_EQ(login(*s.app, "dr.rao", "correct horse ").error(), kWrongLogin);
  EXPECT_EQ(login(*s.app, "dr.rao", "Correct horse").error(), kWrongLogin);
}

TEST_F(Login, AnUnknownNameWritesNothingAndAnswersLikeAWrongPassword) {
  EXPECT_EQ(login(*s.app, "nobody", "correct horse").error(), kWrongLogin);
  // There is no user row to count against, and no entry is written for the attempt either.
  EXPECT_TRUE(s.audit_actions().empty());
  EXPECT_EQ(failures(), 0);
}

TEST_F(Login, FiveWrongPasswordsLockTheAccountForFiveMinutes) {
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(login(*s.app, "dr.rao", "wrong").error(), kWrongLogin);
    EXPECT_EQ(failures(), i);
  }
  EXPECT_EQ(locked_until(), std::nullopt);
  // The fifth failure sets the lock but still answers as a wrong password; the lock shows from the
  // next attempt on. The counter goes back to 0 at the same moment, so the count after the lock
  // starts afresh.
  EXPECT_EQ(login(*s.app, "dr.rao", "wrong").error(), kWrongLogin);
  EXPECT_EQ(failures(), 0);
  EXPECT_EQ(locked_until(), std::to_string(kStart + 300000));

  // Even the right password waits; nothing is written meanwhile.
  s.clock.advance(299999);
  EXPECT_EQ(login(*s.app, "dr.rao", "correct horse").error(), kLockedOut);
  EXPECT_EQ(login(*s.app, "dr.rao", "wrong").error(), kLockedOut);
  // Still five: the two refused attempts above left no entry.
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE action = 'auth.login_failed'"), 5);

  s.clock.advance(1);  // at exactly locked_until the lock is over
  EXPECT_EQ(login(*s.app, "dr.rao", "wrong").error(), kWrongLogin);
  EXPECT_EQ(failures(), 1);
  EXPECT_EQ(locked_until(), std::nullopt);  // a lock that has run out is cleared
  EXPECT_TRUE(login(*s.app, "dr.rao", "correct horse"));
  EXPECT_EQ(failures(), 0);
}

TEST_F(Login, FourWrongThenRightStartsTheCountAgain) {
  for (int i = 0; i < 4; ++i) (void)login(*s.app, "dr.rao", "wrong");
  ASSERT_TRUE(login(*s.app, "dr.rao", "correct horse"));
  EXPECT_EQ(failures(), 0);
  // Listed oldest first, the reverse of the order in which the audit pages show entries.
  EXPECT_EQ(s.audit_actions(), (std::vector<std::string>{"auth.login_failed", "auth.login_failed", "auth.login_failed",
                                                         "auth.login_failed", "auth.login"}));
  // A sign-in names the user twice, as the one who acted and as the entity acted on, with an empty
  // detail.
  EXPECT_EQ(s.one("SELECT user_id || ' ' || entity || ' ' || entity_id || ' ' || detail FROM audit_log "
                  "ORDER BY seq DESC LIMIT 1"),
            rao.to_string() + " users " + rao.to_string() + " {}");
}

TEST_F(Login, FailuresAreCountedFromTheStoredValueNotARead) {
  // Two attempts that both read a count of 3 before either wrote: each still
  // counts, and the one that reaches 5 locks.
  s.exec("UPDATE users SET failed_attempts = 3 WHERE username = 'dr.rao'");
  {
    auto g = s.lock();
    // Calls the recording step directly, as two overlapping sign-ins would reach it. From 3 the
    // calls count 4 and then 5, so the second one locks. Had each written a count read earlier
    // plus one, the result would be 4 and no lock.
    ASSERT_TRUE(record_failed_login(g, rao, kStart));
    ASSERT_TRUE(record_failed_login(g, rao, kStart));
  }
  EXPECT_EQ(failures(), 0);
  EXPECT_EQ(locked_until(), std::to_string(kStart + 300000));
  // A late failure of an attempt that began before the lock keeps the lock.
  {
    auto g = s.lock();
    ASSERT_TRUE(record_failed_login(g, rao, kStart + 10));
  }
  // Neither cleared nor moved to kStart + 300010: a failure during a lock is counted but does not
  // extend it.
  EXPECT_EQ(locked_until(), std::to_string(kStart + 300000));
  EXPECT_EQ(failures(), 1);
  // And a right password verified before the lock came does not lift it.
  {
    auto g = s.lock();
    // The answer false says the sign-in was not recorded, so the caller must not open a session on
    // the strength of the password alone.
    EXPECT_EQ(record_login(g, rao, kStart + 20), false);
  }
  EXPECT_EQ(locked_until(), std::to_string(kStart + 300000));
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE action = 'auth.login'"), 0);
}

TEST_F(Login, ADisabledAccount) {
  s.exec("UPDATE users SET active = 0 WHERE username = 'dr.rao'");
  // Only the right password reveals that the account is disabled; a wrong one gets the usual
  // reply.
  EXPECT_EQ(login(*s.app, "dr.rao", "correct horse").error(), err(ErrorCode::Forbidden, "This account is disabled"));
  EXPECT_EQ(failures(), 0);
  EXPECT_TRUE(s.audit_actions().empty());
  // A wrong password still counts and can lock the account out.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login(*s.app, "dr.rao", "x").error(), kWrongLogin);
  // With the right password on a disabled account the lock is reported, so the lock is checked
  // before the active flag.
  EXPECT_EQ(login(*s.app, "dr.rao", "correct horse").error(), kLockedOut);
}

TEST_F(Login, LastLoginIsThePreviousSignInInTheReplyAndThisOneAfter) {
  auto first = login(*s.app, "dr.rao", "correct horse");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->user.last_login_at, std::nullopt);
  s.clock.advance(1000);
  auto second = login(*s.app, "dr.rao", "correct horse");
  // The reply shows the sign-in before this one, at kStart, although this one happens at kStart +
  // 1000. A reply that counted itself would hide when the account was last used.
  EXPECT_EQ(second->user.last_login_at, kStart);
  // Other entries about the user do not count as sign-ins.
  {
    auto g = s.lock();
    auto tx = storage::Transaction::begin(g).value();
    storage::append_audit(g, rao, "users.update", storage::AuditEntity{storage::Table::users, rao},
                          json::Value(json::Object{}))
        .value();
    tx.commit().value();
  }
  auto g = s.lock();
  EXPECT_EQ(get_user(g, rao)->last_login_at, kStart + 1000);
}

TEST_F(Login, TwoSignInsAreTwoIndependentSessions) {
  auto a = s.sign_in("dr.rao", "correct horse");
  auto b = s.sign_in("dr.rao", "correct horse");
  ASSERT_NE(a, b);
  // Locks one session by its token; the other session of the same user stays open.
  ASSERT_TRUE(lock_screen(*s.app, a));
  EXPECT_EQ(current_session(*s.app, a).error().code, ErrorCode::Locked);
  EXPECT_TRUE(current_session(*s.app, b));
  ASSERT_TRUE(logout(*s.app, b));
  EXPECT_EQ(current_session(*s.app, b).error().code, ErrorCode::Unauthenticated);
  // A locked session can still be ended; unknown tokens answer null.
  ASSERT_TRUE(logout(*s.app, a));
  EXPECT_EQ(current_session(*s.app, a).error().code, ErrorCode::Unauthenticated);
  // Ending a session that is already gone succeeds, as does locking an unknown one, so a client
  // may repeat either call.
  EXPECT_TRUE(logout(*s.app, a));
  EXPECT_TRUE(lock_screen(*s.app, "unknown"));
  // Two real sign-outs give two entries; the repeated one adds none. The entries name the user but
  // no entity.
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE action = 'auth.logout' AND entity IS NULL AND user_id = '" +
                    rao.to_string() + "'"),
            2);
}

// Builds on Login, whose members are initialised first, so the account exists before the token is
// fetched. Wrong passwords here count against the session, not the account.
struct Unlock : Login {
  std::string token = s.sign_in("dr.rao", "correct horse");
  const ApiError wrong = err(ErrorCode::Unauthenticated, "Wrong password");
  const ApiError sign_in = err(ErrorCode::Unauthenticated, "Please sign in");
};

TEST_F(Unlock, TheRightPasswordReopensAndRefreshes) {
  ASSERT_TRUE(lock_screen(*s.app, token));
  ASSERT_TRUE(lock_screen(*s.app, token));  // twice is once
  s.clock.advance(3'600'000);
  auto session = unlock_screen(*s.app, token, "correct horse");
  ASSERT_TRUE(session);
  // The token stays the same, so the client carries on with the one it already holds.
  EXPECT_EQ(session->token, token);
  EXPECT_TRUE(current_session(*s.app, token));
  // An open session can be "unlocked" too: the password is checked all the same.
  EXPECT_EQ(unlock_screen(*s.app, token, "wrong").error(), wrong);
  EXPECT_TRUE(current_session(*s.app, token));
  EXPECT_EQ(unlock_screen(*s.app, "unknown", "correct horse").error(), sign_in);
}

TEST_F(Unlock, TheFifthWrongPasswordEndsTheSession) {
  ASSERT_TRUE(lock_screen(*s.app, token));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(unlock_screen(*s.app, token, "guess").error(), wrong) << i;
  EXPECT_EQ(current_session(*s.app, token).error().code, ErrorCode::Locked);
  // The fifth guess gets the same reply as the four before it, but the session is gone afterwards,
  // and then even the right password only gets a request to sign in.
  EXPECT_EQ(unlock_screen(*s.app, token, "guess").error(), wrong);
  EXPECT_EQ(current_session(*s.app, token).error(), sign_in);
  EXPECT_EQ(unlock_screen(*s.app, token, "correct horse").error(), sign_in);
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE action = 'auth.unlock_failed'"), 5);
  // Unlock never touches the sign-in count.
  EXPECT_EQ(failures(), 0);
}

TEST_F(Unlock, FourWrongThenRightStartsTheCountAgain) {
  for (int i = 0; i < 4; ++i) (void)unlock_screen(*s.app, token, "guess");
  ASSERT_TRUE(unlock_screen(*s.app, token, "correct horse"));
  // If the right password had not reset the count, the first of these guesses would be the fifth
  // and would end the session.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(unlock_screen(*s.app, token, "guess").error(), wrong);
  EXPECT_TRUE(current_session(*s.app, token));
}

TEST_F(Unlock, ADisabledOrRemovedAccountCannotUnlock) {
  s.exec("UPDATE users SET active = 0 WHERE username = 'dr.rao'");
  // A disabled account gets the wrong-password reply even for the right password, unlike at
  // sign-in, where it is told so.
  EXPECT_EQ(unlock_screen(*s.app, token, "correct horse").error(), wrong);
  s.exec("UPDATE users SET deleted_at = 5 WHERE username = 'dr.rao'");
  // The account is still inactive from the step above, yet the removal decides the answer.
  EXPECT_EQ(unlock_screen(*s.app, token, "correct horse").error(), err(ErrorCode::NotFound, "user not found"));
}

}  // namespace
}  // namespace dv::auth
