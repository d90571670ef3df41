// Own password changes, an admin's temporary passwords and the phone reset.
#include "dv/app/auth/passwords.h"

#include <gtest/gtest.h>

#include "dv/app/auth/admin_reset.h"
#include "dv/app/auth/reset_code.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/auth/sign_in.h"
#include "dv/core/unicode.h"
#include "services_fixture.h"

namespace dv::auth {
namespace {

using namespace app::testing;

// Covers three ways to set a password: the user's own change, an admin's reset and the phone reset
// with a challenge and code. The fixture has an owner, a second admin and a technician because the
// rules depend on who resets whom. Each is signed in beforehand, so a test can tell from the
// tokens which sessions a change ended and which it left alone.
struct Passwords : ::testing::Test {
  ServiceState s;
  Uuid owner = s.add_user("owner", Role::admin, "password1", {}, /*owner=*/true);
  Uuid admin2 = s.add_user("admin2", Role::admin);
  Uuid tech = s.add_user("tech", Role::technician);
  std::string owner_token = s.sign_in("owner");
  std::string admin2_token = s.sign_in("admin2");
  std::string tech_token = s.sign_in("tech");

  std::string hash_of(const Uuid& id) {
    return s.one("SELECT password_hash FROM users WHERE id = '" + id.to_string() + "'").value();
  }
};

TEST_F(Passwords, ChangingOnesOwnKeepsEverySession) {
  // Both passwords are bad here, and the length of the new one is reported: it is checked before
  // the current password.
  EXPECT_EQ(change_own_password(*s.app, tech_token, "wrong", "short"),
            std::unexpected(err(ErrorCode::Validation, "password must be at least 8 characters")));
  const std::string before = hash_of(tech);
  EXPECT_EQ(change_own_password(*s.app, tech_token, "wrong", "new password"),
            std::unexpected(err(ErrorCode::Validation, "Current password is wrong")));
  EXPECT_EQ(hash_of(tech), before);
  // A refused change leaves no entry, neither for the short password nor for the wrong one.
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE action LIKE 'auth.password%'"), 0);

  // Leftovers of earlier failures and of a temporary password, which a successful change has to
  // clear.
  s.exec("UPDATE users SET failed_attempts = 3, must_change_pw = 1 WHERE username = 'tech'");
  ASSERT_TRUE(change_own_password(*s.app, tech_token, "password1", "new password"));
  EXPECT_TRUE(current_session(*s.app, tech_token));
  // Neither column goes below zero here, so a sum of 0 means that both were cleared.
  EXPECT_EQ(s.count("SELECT failed_attempts + must_change_pw FROM users WHERE username = 'tech'"), 0);
  // The comparison gives 1 when the user who acted is also the user changed.
  EXPECT_EQ(s.one("SELECT user_id = entity_id AND entity = 'users' FROM audit_log WHERE action = "
                  "'auth.password_changed'"),
            "1");
  EXPECT_EQ(login(*s.app, "tech", "password1").error().code, ErrorCode::Unauthenticated);
  EXPECT_TRUE(login(*s.app, "tech", "new password"));
}

TEST_F(Passwords, AnUnreadableStoredHashIsAWrongCurrentPassword) {
  s.exec("UPDATE users SET password_hash = 'plain' WHERE username = 'tech'");
  // Typing the stored text itself does not help: it is never compared as a plain password, and a
  // hash that cannot be read is answered like a mismatch, not as a failure of its own.
  EXPECT_EQ(change_own_password(*s.app, tech_token, "plain", "new password").error().message,
            "Current password is wrong");
}

TEST_F(Passwords, AnAdminResetEndsTheUsersSessionsAndAsksForAChange) {
  // A locked and disabled account, to show which of the two states a reset lifts.
  s.exec("UPDATE users SET failed_attempts = 0, locked_until = 9999999999999, active = 0 WHERE username = 'tech'");
  ASSERT_TRUE(reset_user_password(*s.app, admin2_token, tech, "temp pass 1"));
  EXPECT_EQ(current_session(*s.app, tech_token).error().code, ErrorCode::Unauthenticated);
  // The text joins three columns: 1 for must_change_pw, 0 for active and none for the lock. The
  // reset lifts the lock but does not enable the account.
  EXPECT_EQ(s.one("SELECT must_change_pw || active || coalesce(locked_until, 'none') FROM users WHERE username = "
                  "'tech'"),
            "10none");  // still disabled
  // The entry names the admin who did the reset, not the user whose password changed.
  EXPECT_EQ(s.one("SELECT user_id FROM audit_log WHERE action = 'users.password_reset'"), admin2.to_string());
}

TEST_F(Passwords, WhoMayResetWhom) {
  const auto owner_only = err(ErrorCode::Forbidden,
                              "The owner's password can only be changed by the owner (or by phone reset with support)");
  // Even the owner cannot use this path for the owner's password; that goes through
  // change_own_password, which asks for the current one.
  EXPECT_EQ(reset_user_password(*s.app, owner_token, owner, "temp pass 1").error(), owner_only);
  EXPECT_EQ(reset_user_password(*s.app, admin2_token, owner, "temp pass 1").error(), owner_only);
  // Needed as a target that is an admin but not the owner: a fellow admin is refused, while the
  // owner may reset it.
  const Uuid admin3 = s.add_user("admin3", Role::admin);
  EXPECT_EQ(reset_user_password(*s.app, admin2_token, admin3, "temp pass 1").error(),
            err(ErrorCode::Forbidden, "Only the owner can reset an admin's password"));
  EXPECT_TRUE(reset_user_password(*s.app, owner_token, admin3, "temp pass 1"));
  EXPECT_EQ(reset_user_password(*s.app, tech_token, tech, "temp pass 1").error().code, ErrorCode::Forbidden);
  EXPECT_EQ(reset_user_password(*s.app, owner_token, new_uuid_v7(), "temp pass 1").error(),
            err(ErrorCode::NotFound, "user not found"));
  EXPECT_EQ(reset_user_password(*s.app, owner_token, tech, "short").error().message,
            "password must be at least 8 characters");
}

// Adds the two stored secrets behind the phone reset and plays the support contact. The order is
// fixed: provision, ask for a challenge, work out the code for it, then reset with that code.
struct PhoneReset : Passwords {
  void provision() {
    ASSERT_TRUE(s.app->secrets->set_secret(kSupportIdSecret, as_bytes("LAB-0042")));
    ASSERT_TRUE(s.app->secrets->set_secret(kSupportSecretSecret, as_bytes("s3cret shared with support")));
  }
  // What the support contact reads back for a challenge.
  std::string code_for(const std::string& challenge) {
    // Must use the same id and secret as provision; if the two differ, the codes made here are
    // wrong and the tests fail with wrong_code.
    return compute_reset_code("LAB-0042", "s3cret shared with support", challenge).value();
  }
  const ApiError wrong_code =
      err(ErrorCode::Validation, "Reset code is wrong — generate a new challenge and try again");
  const ApiError no_challenge = err(ErrorCode::Validation, "Generate a new challenge first");
};

TEST_F(PhoneReset, TheRightCodeResetsAnAdminAndEndsTheirSessions) {
  provision();
  // Puts the owner in the worst state: disabled, locked and due for a change. The phone reset has
  // to clear all three, or the owner would still be shut out.
  s.exec("UPDATE users SET active = 0, locked_until = 9999999999999, must_change_pw = 1 WHERE username = 'owner'");
  auto challenge = reset_challenge(*s.app);
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->size(), 8u);
  std::string code = code_for(*challenge);
  // Lower case with a space and a hyphen is the same code.
  std::string typed = to_lower(code.substr(0, 5)) + " -" + code.substr(5);
  // The name is trimmed and lower-cased as at sign-in, and the code is compared without regard to
  // case, spaces or hyphens.
  ASSERT_TRUE(reset_admin_password(*s.app, "  OWNER ", typed, "brand new pw"));
  EXPECT_EQ(current_session(*s.app, owner_token).error().code, ErrorCode::Unauthenticated);
  EXPECT_TRUE(current_session(*s.app, admin2_token));
  // Reads as active 1, must_change_pw 0, no lock and is_owner 1. Unlike an admin's reset, this one
  // enables the account and asks for no further change, since the owner chose the password.
  EXPECT_EQ(s.one("SELECT active || must_change_pw || coalesce(locked_until, 'none') || is_owner FROM users WHERE "
                  "username = 'owner'"),
            "10none1");
  // Nobody is signed in during a phone reset, so the entry has no user and names the owner only as
  // the entity.
  EXPECT_EQ(s.one("SELECT coalesce(user_id, 'system') || ' ' || entity_id FROM audit_log WHERE action = "
                  "'auth.admin_reset'"),
            "system " + owner.to_string());
  // The latest change_log entry carries the active flag alone; neither the password hash nor the
  // lock appears in it.
  EXPECT_EQ(
      s.one("SELECT payload FROM change_log WHERE entity_id = '" + owner.to_string() + "' ORDER BY seq DESC LIMIT 1"),
      R"({"active":1})");
  EXPECT_TRUE(login(*s.app, "owner", "brand new pw"));
  // The challenge was used up.
  EXPECT_EQ(reset_admin_password(*s.app, "owner", code, "brand new pw").error(), no_challenge);
}

TEST_F(PhoneReset, EveryAttemptUsesTheChallengeUp) {
  provision();
  // No challenge has been asked for yet, so the code is not even judged.
  EXPECT_EQ(reset_admin_password(*s.app, "owner", "AAAAAAAAAA", "brand new pw").error(), no_challenge);

  auto first = reset_challenge(*s.app).value();
  EXPECT_EQ(reset_admin_password(*s.app, "owner", "AAAAAAAAAA", "brand new pw").error(), wrong_code);
  // The code is right for the first challenge, but the wrong attempt before it spent that
  // challenge.
  EXPECT_EQ(reset_admin_password(*s.app, "owner", code_for(first), "brand new pw").error(), no_challenge);

  // A second challenge replaces the first.
  first = reset_challenge(*s.app).value();
  auto second = reset_challenge(*s.app).value();
  // Two challenges may by chance give the same code. The first code would then be right and the
  // reset would succeed, so the check is skipped in that case.
  if (code_for(first) != code_for(second)) {
    EXPECT_EQ(reset_admin_password(*s.app, "owner", code_for(first), "brand new pw").error(), wrong_code);
  }

  struct Case {
    std::string username;
    std::string extra;
    std::string password;
    ApiError expected;
  };
  // Apart from the extra character in the first case, each code is right, so the name or the new
  // password causes the refusal. A code that is too long is refused, not cut to length.
  const Case cases[] = {
      {"owner", "A", "brand new pw", wrong_code},  // one character too many
      {"owner", "", "short", err(ErrorCode::Validation, "password must be at least 8 characters")},
      {"tech", "", "brand new pw", err(ErrorCode::Validation, "Phone reset is only for admin accounts")},
      {"nobody", "", "brand new pw", err(ErrorCode::Validation, "No such user")},
  };
  for (const auto& c : cases) {
    // A fresh challenge for each case, because the attempt below spends it even when it fails for
    // another reason than the code. The second attempt in the loop proves this.
    auto challenge = reset_challenge(*s.app).value();
    EXPECT_EQ(reset_admin_password(*s.app, c.username, code_for(challenge) + c.extra, c.password).error(), c.expected)
        << c.username;
    EXPECT_EQ(reset_admin_password(*s.app, "owner", code_for(challenge), "brand new pw").error(), no_challenge);
  }
  // Only wrong codes leave an entry, without a user.
  EXPECT_EQ(s.count("SELECT count(*) FROM audit_log WHERE action = 'auth.reset_failed' AND user_id IS NULL AND "
                    "entity IS NULL"),
            s.count("SELECT count(*) FROM audit_log WHERE action LIKE 'auth.reset%'"));
  EXPECT_TRUE(current_session(*s.app, owner_token));
}

TEST_F(PhoneReset, AComputerNeverProvisionedCannotBeReset) {
  // A challenge is handed out even without the secrets; their absence shows only when a code is
  // tried, and that attempt spends the challenge as well.
  auto challenge = reset_challenge(*s.app).value();
  const auto not_set_up = err(ErrorCode::Validation, "Phone reset is not set up on this computer — contact support");
  EXPECT_EQ(reset_admin_password(*s.app, "owner", "AAAAAAAAAA", "brand new pw").error(), not_set_up);
  EXPECT_EQ(reset_admin_password(*s.app, "owner", "AAAAAAAAAA", "brand new pw").error(), no_challenge);
  // One of the two entries alone is not enough.
  ASSERT_TRUE(s.app->secrets->set_secret(kSupportIdSecret, as_bytes("LAB-0042")));
  challenge = reset_challenge(*s.app).value();
  // The code is computed with the full pair of values, but the secret is not stored here, so the
  // reset reports the missing setup rather than a wrong code.
  EXPECT_EQ(reset_admin_password(*s.app, "owner", code_for(challenge), "brand new pw").error(), not_set_up);
  EXPECT_EQ(s.audit_actions().size(), 3u);  // the three sign-ins of the fixture only
}

}  // namespace
}  // namespace dv::auth
