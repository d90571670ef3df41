// First-run setup, sign-in and the audit trail end to end: the built program
// started headless and driven over its bridge as the front end drives it.
#include "dv/app/auth/reset_code.h"
#include "dv/core/json/reader.h"
#include "dv/desktop/app_info.h"
#include "dv/storage/audit_log.h"
#include "program_database.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Drives the built program through setup, sign-in, lock-out, screen lock, audit search and the
// phone reset, checking the answers that come back over the bridge. Each case has its own
// temporary root, and program runs started on the same root share its stored data, which is how a
// provisioning run prepares a later one. The token from sign-in is carried into the later calls,
// so their order matters. The audit chain is checked directly in the database once the program has
// stopped.
struct SignInProgram : ::testing::Test {
  TempDir root;
  fs::path data = root.path / "data" / std::string(kAppIdentifier);

  // The body must be a JSON object holding a string under this key; an error record without it
  // would break the test here, so callers check the status first.
  static std::string field(const std::string& body, std::string_view key) {
    auto v = json::parse(body).value();
    return v.find(key)->as_string();
  }
  std::optional<std::int64_t> broken_audit_entry() {
    storage::Database db = open_program_database(root.path);
    auto g = storage::lock_database(db).value();
    return storage::verify_audit_chain(g).value();
  }
};

const std::string kSetup = R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao","username":"rao",)"
                           R"("password":"owner pass 1","backup_password":"backup pass 1"}})";

TEST_F(SignInProgram, FirstRunSignInLockOutAndTheAuditTrail) {
  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());

  EXPECT_EQ(program.call("boot_status").body, R"({"needs_setup":true,"lab_name":"","app_version":"0.1.13"})");
  auto setup = program.call("setup", kSetup);
  ASSERT_EQ(setup.status, 200) << setup.body;
  // Six groups of four characters joined by dashes, 29 characters in all.
  EXPECT_TRUE(std::regex_match(field(setup.body, "recovery_key"), std::regex("[A-Z2-7]{4}(-[A-Z2-7]{4}){5}")))
      << setup.body;
  // A second setup is refused although its input is the same, and the lab name from the first one
  // stands.
  auto again = program.call("setup", kSetup);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, R"({"code":"internal","message":"integrity check failed: already set up"})");
  EXPECT_EQ(program.call("boot_status").body,
            R"({"needs_setup":false,"lab_name":"Sunrise Diagnostics","app_version":"0.1.13"})");

  // The leading space and the capital letter are deliberate: the name still matches the stored
  // rao.
  auto login = program.call("login", R"({"username":" Rao","password":"owner pass 1"})");
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string token = field(login.body, "token");
  // Left without its closing brace, so each call adds either the brace alone or more fields and
  // then the brace.
  const std::string t = R"({"token":")" + token + R"(")";
  auto me = program.call("me", t + "}");
  ASSERT_EQ(me.status, 200);
  EXPECT_NE(me.body.find(R"("username":"rao","display_name":"Dr Rao","role":"admin")"), std::string::npos);
  EXPECT_TRUE(me.body.ends_with(R"("lab_name":"Sunrise Diagnostics"})")) << me.body;

  // Five wrong passwords lock the name out, even for the right password.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(program.call("login", R"({"username":"rao","password":"guess"})").body,
              R"({"code":"unauthenticated","message":"Wrong username or password"})");
  }
  // The sixth attempt carries the right password and still gets the lock answer.
  EXPECT_EQ(program.call("login", R"({"username":"rao","password":"owner pass 1"})").body,
            R"({"code":"locked","message":"Too many wrong attempts. Try again in 5 minutes."})");

  // The open session goes on: lock and unlock it.
  EXPECT_EQ(program.call("lock", t + "}").body, "null");
  EXPECT_EQ(program.call("me", t + "}").body, R"({"code":"locked","message":"Screen locked — enter your password"})");
  // A wrong guess leaves the session locked, and the right password then opens it even though
  // login is still refusing this name.
  EXPECT_EQ(program.call("unlock", t + R"(,"password":"guess"})").body,
            R"({"code":"unauthenticated","message":"Wrong password"})");
  EXPECT_EQ(program.call("unlock", t + R"(,"password":"owner pass 1"})").status, 200);
  EXPECT_EQ(program.call("me", t + "}").status, 200);

  // A null id asks for a new user, which the trail must then show as users.create.
  auto saved = program.call("save_user", t + R"(,"id":null,"input":{"username":"tech1","display_name":"Tech One",)"
                                             R"("roles":["technician"],"active":true,"qualification":"DMLT",)"
                                             R"("registration_no":"","password":"first pass"}})");
  ASSERT_EQ(saved.status, 200) << saved.body;

  // Each action was caused by a step above, so this loop has to follow them; auth.login_failed
  // comes from the wrong guesses.
  for (std::string action : {"setup.complete", "auth.login", "auth.login_failed", "users.create"}) {
    auto page = program.call("audit_search", t + R"(,"query":{"limit":100,"q":")" + action + R"("}})");
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_NE(page.body.find(R"("action":")" + action + R"(")"), std::string::npos) << action << page.body;
  }
  // The token never reaches the trail.
  auto everything = program.call("audit_search", t + R"(,"query":{"limit":500}})");
  EXPECT_EQ(everything.body.find(token), std::string::npos);

  EXPECT_EQ(program.call("logout", t + "}").body, "null");
  // Signing out ends the session, so the answer is to sign in, not the locked one seen earlier.
  EXPECT_EQ(program.call("me", t + "}").body, R"({"code":"unauthenticated","message":"Please sign in"})");
  // The program is stopped before the test opens its database to verify the chain; an empty result
  // means no broken entry was found.
  program.terminate();
  EXPECT_EQ(broken_audit_entry(), std::nullopt);
}

TEST_F(SignInProgram, APhoneResetWorksOnceTheSupportKeyIsProvisioned) {
  {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts. The first line is the lab's id, the second the secret.
    std::ofstream(root.path / "support.txt") << "LAB-0042\nshared support secret\n";
    Program provision(root.path, {"--provision-support"}, root.path / "support.txt");
    // This run ends by itself, so the test waits for it instead of terminating it.
    auto [status, err] = provision.wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
  }
  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());
  ASSERT_EQ(program.call("setup", kSetup).status, 200);

  // The challenge is answered as a bare JSON string, not as an object with fields.
  auto challenge = json::parse(program.call("reset_challenge").body).value().as_string();
  // The id and secret must equal the two provisioned lines, because the code is worked out from
  // them and this challenge.
  const std::string code = auth::compute_reset_code("LAB-0042", "shared support secret", challenge).value();
  auto reset = program.call("reset_admin", R"({"username":"rao","code":")" + code + R"(","password":"new owner pw"})");
  EXPECT_EQ(reset.body, "null");
  EXPECT_EQ(program.call("login", R"({"username":"rao","password":"new owner pw"})").status, 200);
  // The successful reset used up the challenge, so the same code is refused and a new challenge is
  // asked for.
  EXPECT_EQ(program.call("reset_admin", R"({"username":"rao","code":")" + code + R"(","password":"x"})").body,
            R"({"code":"validation","message":"Generate a new challenge first"})");
}

TEST_F(SignInProgram, ProvisioningNeedsBothLines) {
  // Only the id is given and the secret is missing, so the run must exit with status 1 and say
  // why.
  std::ofstream(root.path / "support.txt") << "LAB-0042\n";
  Program provision(root.path, {"--provision-support"}, root.path / "support.txt");
  auto [status, err] = provision.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_TRUE(err.starts_with("provision support: ")) << err;
}

}  // namespace
}  // namespace dv::desktop
