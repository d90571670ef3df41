// The session check every signed-in command opens with, and `me`.
#include "dv/app/auth/session_check.h"

#include <gtest/gtest.h>

#include "dv/app/auth/session_reply.h"
#include "dv/app/auth/sign_in.h"
#include "dv/core/json/writer.h"
#include "services_fixture.h"

namespace dv::auth {
namespace {

using namespace app::testing;

// Members initialise in the order written: the state, then the account, then the session, since
// signing in needs the stored user.
struct SessionCheck : ::testing::Test {
  ServiceState s;
  Uuid tech = s.add_user("tech", Role::technician);
  std::string token = s.sign_in("tech");
};

TEST_F(SessionCheck, IdleLimitComesFromTheSettingsAtEveryCall) {
  s.set_settings(R"({"idle_minutes":5})");
  s.clock.advance(300000);  // exactly the limit passes
  auto actor = current_session(*s.app, token);
  ASSERT_TRUE(actor);
  EXPECT_EQ(actor->user_id, tech);
  EXPECT_EQ(actor->writer.user_id, tech);
  EXPECT_EQ(actor->writer.device_id, s.app->identity.device_id);
  EXPECT_FALSE(s.app->identity.user_id);  // the system actor keeps no user

  // 300001 ms is one more than 5 × 60000, so the session is over the limit even when idle time is
  // counted from the check just made.
  s.clock.advance(300001);
  const auto locked = err(ErrorCode::Locked, "Screen locked — enter your password");
  EXPECT_EQ(current_session(*s.app, token).error(), locked);
  // Stays locked, for every command, until unlock; a longer limit does not help.
  s.set_settings(R"({"idle_minutes":600})");
  EXPECT_EQ(current_session(*s.app, token).error(), locked);
  EXPECT_EQ(load_me(*s.app, token).error(), locked);
  EXPECT_EQ(require_permission(*s.app, token, Permission::patients_read).error(), locked);
}

TEST_F(SessionCheck, AClockThatWentBackPasses) {
  // One hour back gives an idle time of -3600000 ms. It must compare as below the limit and not
  // wrap round to a huge unsigned value, or a corrected system clock would lock every screen.
  s.clock.advance(-3'600'000);
  EXPECT_TRUE(current_session(*s.app, token));
}

TEST_F(SessionCheck, TheSessionCheckComesBeforeThePermission) {
  const auto sign_in = err(ErrorCode::Unauthenticated, "Please sign in");
  EXPECT_EQ(require_permission(*s.app, "nope", Permission::users_manage).error(), sign_in);
  EXPECT_EQ(require_permission(*s.app, "", Permission::patients_read).error(), sign_in);
  // A valid token with one character added is unknown: the whole token has to match, not its
  // beginning.
  EXPECT_EQ(require_permission(*s.app, token + "0", Permission::patients_read).error(), sign_in);

  const auto forbidden = err(ErrorCode::Forbidden, "You don't have permission to do this");
  EXPECT_EQ(require_permission(*s.app, token, Permission::users_manage).error(), forbidden);
  EXPECT_TRUE(require_permission(*s.app, token, Permission::results_enter));

  // A refused permission still counts as activity.
  s.set_settings(R"({"idle_minutes":1})");
  // The limit is now 60000 ms. The two steps add up to 100000, so the last check passes only if
  // the refused call between them restarted the idle time.
  s.clock.advance(50000);
  EXPECT_FALSE(require_permission(*s.app, token, Permission::users_manage));
  s.clock.advance(50000);
  EXPECT_TRUE(current_session(*s.app, token));
}

// Permissions are joined over the main role and the extra ones: results_enter and billing_write
// are both granted, while catalog_write comes from neither role.
TEST_F(SessionCheck, ExtraRolesCopiedAtSignInGrantTheirPermissions) {
  s.add_user("front", Role::reception, "password1", {Role::technician});
  auto t = s.sign_in("front");
  EXPECT_TRUE(require_permission(*s.app, t, Permission::results_enter));
  EXPECT_TRUE(require_permission(*s.app, t, Permission::billing_write));
  EXPECT_FALSE(require_permission(*s.app, t, Permission::catalog_write));
}

TEST_F(SessionCheck, UnreadableSettingsFailEveryCheck) {
  // The text breaks off after the colon. The check needs the idle limit from it, and it refuses
  // the call where a default limit would hide the damage.
  s.set_settings("{\"idle_minutes\":");
  auto r = current_session(*s.app, token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::Internal);
  EXPECT_TRUE(r.error().message.starts_with("json: ")) << r.error().message;
}

TEST_F(SessionCheck, MeAnswersTheCurrentRowAndItsPermissions) {
  s.set_settings(R"({"lab_name":"Sunrise Lab"})");
  // A change of the row shows in `me`; the session keeps its roles.
  s.exec("UPDATE users SET role = 'pathologist', display_name = 'Dr Tech' WHERE username = 'tech'");
  auto me = load_me(*s.app, token);
  ASSERT_TRUE(me);
  json::Writer w;
  write_json(w, *me);
  const std::string text = w.take();
  EXPECT_TRUE(text.starts_with("{\"token\":\"" + token + "\",\"user\":{\"id\":\"" + tech.to_string() +
                               "\",\"username\":\"tech\",\"display_name\":\"Dr Tech\",\"role\":\"pathologist\""))
      << text;
  EXPECT_NE(text.find("\"permissions\":[\"patients_read\",\"patients_write\",\"orders_write\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("\"audit_read\"],\"lab_name\":\"Sunrise Lab\"}")) << text;
  // The reply lists audit_read because it follows the changed row, but the check uses the roles
  // copied at sign-in, and a technician does not have it.
  EXPECT_FALSE(require_permission(*s.app, token, Permission::audit_read));

  // Writing the row directly does not end the session, so the token still passes and the missing
  // user is what gets reported.
  s.exec("UPDATE users SET deleted_at = 1 WHERE username = 'tech'");
  EXPECT_EQ(load_me(*s.app, token).error(), err(ErrorCode::NotFound, "user not found"));
}

TEST_F(SessionCheck, EndingAUsersSessionsLeavesOthers) {
  s.add_user("other", Role::reception);
  auto second = s.sign_in("tech");
  auto other = s.sign_in("other");
  ASSERT_NE(second, token);
  // Sessions are ended by user id, so one call covers both tokens of the same user and leaves the
  // receptionist's alone.
  ASSERT_TRUE(end_user_sessions(*s.app, tech));
  EXPECT_EQ(current_session(*s.app, token).error().code, ErrorCode::Unauthenticated);
  EXPECT_EQ(current_session(*s.app, second).error().code, ErrorCode::Unauthenticated);
  EXPECT_TRUE(current_session(*s.app, other));
}

TEST(SessionLockTest, APoisonedMapAnswersInternalForEveryLaterCall) {
  ServiceState s;
  s.add_user("tech", Role::technician);
  auto token = s.sign_in("tech");
  try {
    // The guard must live inside the try block: it is destroyed while the exception unwinds, and
    // that is what marks the map as poisoned. Afterwards the calls refuse to touch a map that may
    // have been left half changed.
    auto g = s.app->sessions.lock().value();
    throw std::runtime_error("died while holding the map");
  } catch (const std::runtime_error&) {
  }
  const auto poisoned = err(ErrorCode::Internal, "session lock poisoned");
  EXPECT_EQ(current_session(*s.app, token).error(), poisoned);
  EXPECT_EQ(logout(*s.app, token).error(), poisoned);
  EXPECT_EQ(lock_screen(*s.app, token).error(), poisoned);
}

}  // namespace
}  // namespace dv::auth
