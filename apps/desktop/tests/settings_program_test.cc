// The lab settings end to end: the built program started headless and driven
// over its bridge, and a stored settings row damaged while it was stopped.
#include <algorithm>

#include "dv/core/json/reader.h"
#include "dv/desktop/app_info.h"
#include "dv/storage/meta.h"
#include "program_database.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

struct SettingsProgram : ::testing::Test {
  TempDir root;
  fs::path data = root.path / "data" / std::string(kAppIdentifier);

  // Writes the settings row through a connection keyed as the program keys
  // its own; the program must be stopped.
  void write_settings_row(const std::string& text) {
    storage::Database db = open_program_database(root.path);
    auto g = storage::lock_database(db).value();
    storage::meta_set(g, "settings", text).value();
  }
};

TEST_F(SettingsProgram, SaveGetAndADamagedRow) {
  std::string token;
  {
    Program program(root.path);
    ASSERT_NO_FATAL_FAILURE(program.await_url());
    ASSERT_EQ(program.call("setup", R"({"input":{"lab_name":"Sunrise","display_name":"Dr Rao","username":"rao",)"
                                    R"("password":"owner pass 1","backup_password":"backup pass 1"}})")
                  .status,
              200);
    auto login = program.call("login", R"({"username":"rao","password":"owner pass 1"})");
    ASSERT_EQ(login.status, 200) << login.body;
    token = json::parse(login.body).value().find("token")->as_string();
    const std::string t = R"({"token":")" + token + "\"";

    auto saved = program.call("save_settings", t + R"(,"settings":{"lab_name":"Moonrise Labs","idle_minutes":15,)"
                                                   R"("report_footer":"<b>Thanks</b> & goodbye","paper":"A5"}})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    auto got = program.call("get_settings", t + "}");
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body, saved.body);
    auto record = json::parse(got.body).value();
    EXPECT_EQ(record.find("lab_name")->as_string(), "Moonrise Labs");
    EXPECT_EQ(record.find("report_footer")->as_string(), "<b>Thanks</b> & goodbye");
    EXPECT_EQ(record.find("idle_minutes")->as_uint(), 15u);
    EXPECT_EQ(record.find("invoice_prefix")->as_string(), "QM");  // missing from the save: its default
    EXPECT_EQ(program.call("boot_status").body,
              R"({"needs_setup":false,"lab_name":"Moonrise Labs","app_version":"0.1.13"})");

    auto refused = program.call("save_settings", t + R"(,"settings":{"lab_name":"X","backup_hour":24}})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, R"({"code":"validation","message":"Backup hour must be 0-23"})");
    auto page = program.call("audit_search", t + R"(,"query":{"limit":100,"q":"settings.update"}})");
    EXPECT_NE(page.body.find(R"("action":"settings.update")"), std::string::npos) << page.body;
    program.terminate();
  }

  write_settings_row(R"({"lab_name":"Moonrise Labs","lab_name":"Again"})");
  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());
  // The settings are read before the session is looked up: every signed-in
  // command, and the lab name before sign-in, answer the reader's error.
  auto got = program.call("get_settings", R"({"token":")" + token + R"("})");
  EXPECT_EQ(got.status, 400);
  auto error = json::parse(got.body).value();
  EXPECT_EQ(error.find("code")->as_string(), "internal");
  const std::string message = error.find("message")->as_string();
  EXPECT_TRUE(message.starts_with("json: duplicate field `lab_name`")) << message;
  EXPECT_EQ(program.call("boot_status").body, got.body);
  program.terminate();
  auto log = log_texts(data / "logs" / "teskora.log");
  EXPECT_NE(std::find(log.begin(), log.end(), "get_settings: Internal " + message), log.end());
}

}  // namespace
}  // namespace dv::desktop
