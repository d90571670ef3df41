// The sign-in, setup and audit commands through the program's command table:
// argument decoding by key, answers as the front end receives them, and the
// logging of Internal errors.
#include <gtest/gtest.h>

#include <sstream>

#include "desktop_fixture.h"
#include "dv/app/auth/admin_reset.h"
#include "dv/core/json/reader.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/command_table.h"
#include "dv/desktop/provision_support.h"
#include "test_shells.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Calls commands by name with JSON text, the way the front end does, and compares the JSON that
// comes back, without starting the built program. Tests that need an account call `setup_owner`
// first and carry its token into later commands; the others begin with an empty lab. The last two
// tests leave the command table aside: they feed `provision_support` from string streams and look
// at the secrets it stored and the status it returned.
struct AuthCommands : testing::CommandTest {
  // Sets up the lab and signs in, returning the token. Call it once per test, as a second setup is
  // refused.
  std::string setup_owner() {
    value("setup", R"({"input":{"lab_name":"Sunrise","display_name":"Dr Rao","username":"rao",)"
                   R"("password":"password1","backup_password":"backup pass 1"}})");
    auto session = json::parse(value("login", R"({"username":"rao","password":"password1"})")).value();
    return session.find("token")->as_string();
  }
};

// Looks names up without running anything. A missing command does not stop the loop, so one run
// names them all.
TEST_F(AuthCommands, EveryCommandIsInTheTable) {
  for (std::string_view name : {"setup",
                                "login",
                                "logout",
                                "lock",
                                "unlock",
                                "me",
                                "change_password",
                                "admin_reset_password",
                                "reset_challenge",
                                "reset_admin",
                                "set_signature_file",
                                "set_signature_b64",
                                "signature_png",
                                "list_users",
                                "save_user",
                                "remove_user",
                                "transfer_ownership",
                                "audit_search",
                                "audit_people",
                                "order_activity"}) {
    EXPECT_NE(command_table().find(name), nullptr) << name;
  }
}

// No account exists and the token "t" belongs to nobody, yet the replies complain about the
// arguments. Decoding therefore comes before the sign-in check.
TEST_F(AuthCommands, ArgumentsAreDecodedByKeyBeforeAnythingRuns) {
  struct Case {
    std::string_view name;
    std::string_view args;
    std::string_view rejection;
  };
  // Rejections are compared as prefixes, so those ending in a colon and a blank leave the rest of
  // the text open. The list given for `query` is refused because of its element 1, not for being a
  // list.
  const Case cases[] = {
      {"login", R"({"username":"a"})",
       "invalid args `password` for command `login`: command login missing required key password"},
      {"setup", R"({"input":5})",
       "invalid args `input` for command `setup`: invalid type: integer `5`, expected struct SetupInput"},
      {"setup", R"({"input":{"lab_name":"L","display_name":"D","username":"u","password":"p"}})",
       "invalid args `input` for command `setup`: missing field `backup_password`"},
      {"audit_search", R"({"token":"t","query":[1]})",
       "invalid args `query` for command `audit_search`: invalid type: integer `1`, expected a string"},
      {"audit_search", R"({"token":"t","query":"x"})",
       "invalid args `query` for command `audit_search`: invalid type: string \"x\", expected struct AuditQuery"},
      {"order_activity", R"({"token":"t","order_id":"nope"})",
       "invalid args `order_id` for command `order_activity`: "},
      {"save_user", R"({"token":"t","id":["x",1],"input":{}})", "invalid args `id` for command `save_user`: "},
      {"signature_png", R"({"token":"t"})", "invalid args `user_id` for command `signature_png`: "},
  };
  for (const auto& c : cases) {
    auto a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    // A decoding failure is a plain JSON string, unlike the objects with `code` and `message` that
    // commands return for their own errors.
    auto text = json::parse(a.json).value().as_string();
    EXPECT_TRUE(text.starts_with(c.rejection)) << c.name << ": " << text;
  }
}

// Goes through one session in order: setup, sign-in, lock, unlock. The lock must come between the
// two uses of the token, as it changes the answer to `me` from then on.
TEST_F(AuthCommands, SetupSignInAndTheSessionReply) {
  // The version is part of the expected text, here and after setup, so both lines change with it.
  EXPECT_EQ(value("boot_status", "{}"), R"({"needs_setup":true,"lab_name":"","app_version":"0.1.13"})");
  // The lab name has blanks around it, the username a capital and the input an unknown key. Later
  // replies show the name trimmed and the username in lower case, and the extra key does no harm.
  auto answer =
      json::parse(value("setup", R"({"input":{"lab_name":" Sunrise ","display_name":"Dr Rao",)"
                                 R"("username":"Rao","password":"password1","backup_password":"backup pass 1",)"
                                 R"("extra":true}})"))
          .value();
  EXPECT_EQ(answer.find("recovery_key")->as_string().size(), 29u);
  EXPECT_EQ(value("boot_status", "{}"), R"({"needs_setup":false,"lab_name":"Sunrise","app_version":"0.1.13"})");

  // Capitals and a trailing blank still find the user "rao".
  auto session = value("login", R"({"username":"RAO ","password":"password1"})");
  auto token = json::parse(session).value().find("token")->as_string();
  // Token and user id differ from run to run, so the token is taken from the reply and the
  // comparison stops where the id begins.
  EXPECT_TRUE(session.starts_with(R"({"token":")" + token + R"(","user":{"id":")")) << session;
  // `last_login_at` is null in the reply to the very first sign-in.
  EXPECT_NE(session.find(R"("username":"rao","display_name":"Dr Rao","role":"admin","extra_roles":[],)"
                         R"("active":true,"must_change_pw":false,"qualification":"","registration_no":"",)"
                         R"("has_signature":false,"version":1,"is_owner":true,"last_login_at":null},)"
                         R"("permissions":["patients_read",)"),
            std::string::npos)
      << session;
  EXPECT_TRUE(session.ends_with(R"("analyzers_manage"],"lab_name":"Sunrise"})")) << session;
  // The stored hash must not reach the front end under any part of the reply.
  EXPECT_EQ(session.find("password_hash"), std::string::npos);

  auto wrong = call("login", R"({"username":"rao","password":"nope"})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.json, R"({"code":"unauthenticated","message":"Wrong username or password"})");
  // An unknown token and a locked session give different codes, so the front end can tell a
  // sign-in from an unlock.
  EXPECT_EQ(call("me", R"({"token":"nope"})").json, R"({"code":"unauthenticated","message":"Please sign in"})");
  EXPECT_EQ(value("lock", R"({"token":")" + token + R"("})"), "null");
  EXPECT_EQ(call("me", R"({"token":")" + token + R"("})").json,
            R"({"code":"locked","message":"Screen locked — enter your password"})");
  // Unlocking answers with a session object again, not with null as locking does.
  EXPECT_TRUE(value("unlock", R"({"token":")" + token + R"(","password":"password1"})").starts_with("{\"token\""));
  EXPECT_EQ(value("reset_challenge", "{}").size(), 10u);  // 8 characters and the quotes
}

// The second setup names another user and is still refused, so the check is on the lab, not on the
// username.
TEST_F(AuthCommands, ASecondSetupIsAnInternalErrorAndLogged) {
  setup_owner();
  auto again = call("setup", R"({"input":{"lab_name":"L","display_name":"D","username":"other",)"
                             R"("password":"password1","backup_password":"backup pass 1"}})");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.json, R"({"code":"internal","message":"integrity check failed: already set up"})");
  // Exactly one line, so the successful commands before it logged nothing. The line begins with
  // the name of the command.
  EXPECT_EQ(log_texts(log_path_for(dir.path)),
            std::vector<std::string>{"setup: Internal integrity check failed: already set up"});
}

TEST_F(AuthCommands, UsersAndAuditThroughTheTable) {
  auto token = setup_owner();
  // A single member without braces, so it can be joined with others inside an object.
  const std::string t = R"("token":")" + token + R"(")";
  auto id = value("save_user", "{" + t +
                                   R"(,"id":null,"input":{"username":"tech1","display_name":"Tech One",)"
                                   R"("roles":["technician"],"active":true,"qualification":"",)"
                                   R"("registration_no":"","password":"first pass"}})");
  // A 36-character id and its two quotes. The quotes are kept, so `id` is pasted into later
  // arguments as it is.
  ASSERT_EQ(id.size(), 38u);
  auto list = json::parse(value("list_users", "{" + t + "}")).value();
  ASSERT_EQ(list.as_array().size(), 2u);
  EXPECT_EQ(list.as_array()[1].find("display_name")->as_string(), "Tech One");
  // A change names the id and the version seen.
  auto changed = call("save_user", "{" + t + R"(,"id":[)" + id +
                                       R"(,1],"input":{"username":"x",)"
                                       R"("display_name":"Tech 1","roles":["technician"],"active":true,)"
                                       R"("qualification":"","registration_no":"","password":null}})");
  EXPECT_TRUE(changed.ok) << changed.json;
  // Sends version 1 again after the change above succeeded, so it must meet a conflict instead of
  // overwriting.
  auto stale = call("save_user", "{" + t + R"(,"id":[)" + id +
                                     R"(,1],"input":{"username":"x",)"
                                     R"("display_name":"Tech 1","roles":["technician"],"active":true,)"
                                     R"("qualification":"","registration_no":"","password":null}})");
  EXPECT_EQ(stale.json, R"({"code":"conflict","message":"record was changed by someone else; reload and try again"})");

  // With a limit of 2, `has_more` is true only because the setup and the user commands left at
  // least a third entry.
  auto page = value("audit_search", "{" + t + R"(,"query":{"limit":2}})");
  EXPECT_TRUE(page.starts_with(R"({"rows":[{"seq":)")) << page;
  EXPECT_NE(page.find(R"("action":"users.update")"), std::string::npos);
  EXPECT_TRUE(page.ends_with(R"(],"has_more":true})")) << page;
  auto people = value("audit_people", "{" + t + "}");
  EXPECT_NE(people.find(R"("name":"Tech 1","former":false)"), std::string::npos) << people;
  // A well-formed id made on the spot passes decoding and then finds no order, unlike "nope" in
  // the argument test.
  EXPECT_EQ(call("order_activity", "{" + t + R"(,"order_id":")" + new_uuid_v7().to_string() + R"("})").json,
            R"({"code":"not_found","message":"order not found"})");
  // A user without a signature is answered with null, not with an error.
  EXPECT_EQ(value("signature_png", "{" + t + R"(,"user_id":)" + id + "}"), "null");
}

TEST(ProvisionSupport, StoresBothTextsFromStandardInput) {
  FixedSecrets secrets(test_key());
  // The first line ends in \r\n and the second in \n. Neither ending may be stored, while the
  // blanks inside the second text stay.
  std::istringstream in("LAB-0042\r\nshared secret text\n");
  std::ostringstream err;
  EXPECT_EQ(provision_support(in, err, secrets), 0);
  EXPECT_EQ(err.str(), "");
  // The first `value` takes the result of the call, the second the secret itself, which is empty
  // when nothing is stored.
  auto id = secrets.get_secret(auth::kSupportIdSecret).value().value();
  auto secret = secrets.get_secret(auth::kSupportSecretSecret).value().value();
  EXPECT_EQ(std::string(id.begin(), id.end()), "LAB-0042");
  EXPECT_EQ(std::string(secret.begin(), secret.end()), "shared secret text");
}

TEST(ProvisionSupport, AMissingOrEmptyLineStoresNothing) {
  // No input at all, a missing second line, an empty second line and an empty first line. Two of
  // them hold a usable first text, which must not be stored without the other.
  for (std::string input : {"", "LAB-0042\n", "LAB-0042\n\n", "\nsecret\n"}) {
    // A new store for each input, so nothing from an earlier round can be found.
    FixedSecrets secrets(test_key());
    std::istringstream in(input);
    std::ostringstream err;
    EXPECT_EQ(provision_support(in, err, secrets), 1) << input;
    EXPECT_TRUE(err.str().starts_with("provision support: ")) << err.str();
    EXPECT_EQ(secrets.get_secret(auth::kSupportIdSecret).value(), std::nullopt);
    EXPECT_EQ(secrets.get_secret(auth::kSupportSecretSecret).value(), std::nullopt);
  }
}

}  // namespace
}  // namespace dv::desktop
