// The shell's own commands through the program's command table.
#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "dv/core/json/reader.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/command_table.h"
#include "dv/storage/meta.h"
#include "test_shells.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Runs commands straight from the command table against two program states, one holding a really
// booted app on a temporary folder and one holding only a boot error. Each case builds JSON
// arguments, runs a command through the fixture's call and compares the exact answer text,
// sometimes after writing rows to the app's database first. Both states log to the same file in
// that folder, so cases can also tell which answers leave a log line.
struct ShellCommands : ::testing::Test {
  TempDir dir;
  CountingShell shell;
  platform::Opener opener{"/bin/true"};
  std::shared_ptr<AppState> app = boot_app(dir.path, test_deps()).value();
  ManagedState booted{log_path_for(dir.path), app};
  ManagedState failed{log_path_for(dir.path), ApiError::internal("wrong database key or not a Dunmara Veyl database")};

  // The name must be in the table, since the lookup is dereferenced unchecked, and the arguments
  // must be valid JSON. An empty optional means the command gave no answer at all, as restart_app
  // does.
  std::optional<Answer> call(const ManagedState& m, std::string_view name, std::string_view args) {
    Payload p;
    p.json = json::parse(args).value();
    CommandEnv env{m, shell, opener};
    return command_table().find(name)->run(env, name, p);
  }
  void exec(const std::string& sql) {
    auto g = storage::lock_database(app->db).value();
    ASSERT_TRUE(g.conn().exec(sql)) << sql;
  }
  // Each row gets a new id, and a deleted user differs only in having deleted_at set. The name is
  // spliced into the SQL as it stands, so it must hold no single quote.
  void add_user(const std::string& name, bool deleted) {
    exec("INSERT INTO users (id, org_id, branch_id, device_id, created_at, updated_at, deleted_at, username, "
         "display_name, role, password_hash) VALUES ('" +
         new_uuid_v7().to_string() + "', 'o', 'b', 'd', 1, 1, " + (deleted ? "5" : "NULL") + ", '" + name +
         "', 'N', 'admin', 'h')");
  }
};

TEST_F(ShellCommands, AFreshInstallationNeedsSetup) {
  EXPECT_EQ(call(booted, "boot_error", "{}")->json, "null");
  auto status = call(booted, "boot_status", "{}");
  ASSERT_TRUE(status->ok);
  EXPECT_EQ(status->json, R"({"needs_setup":true,"lab_name":"","app_version":"0.1.13"})");
}

TEST_F(ShellCommands, BootStatusCountsLiveUsersAndReadsTheLabName) {
  add_user("gone", true);
  // The one row present has deleted_at set, so setup is still needed.
  EXPECT_EQ(call(booted, "boot_status", "{}")->json, R"({"needs_setup":true,"lab_name":"","app_version":"0.1.13"})");
  add_user("owner", false);
  {
    // The block drops the guard before boot_status reads the same database.
    auto g = storage::lock_database(app->db).value();
    ASSERT_TRUE(storage::meta_set(g, "settings", R"({"lab_name":"Sunrise Diagnostics","idle_minutes":5})"));
  }
  EXPECT_EQ(call(booted, "boot_status", "{}")->json,
            R"({"needs_setup":false,"lab_name":"Sunrise Diagnostics","app_version":"0.1.13"})");
}

TEST_F(ShellCommands, DamagedStoredSettingsAreAnInternalError) {
  {
    auto g = storage::lock_database(app->db).value();
    // The text stops after the colon, so the row exists but cannot be parsed.
    ASSERT_TRUE(storage::meta_set(g, "settings", "{\"lab_name\":"));
  }
  auto status = call(booted, "boot_status", "{}");
  EXPECT_FALSE(status->ok);
  EXPECT_TRUE(status->json.starts_with(R"({"code":"internal",)")) << status->json;
  auto lines = log_texts(log_path_for(dir.path));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("boot_status: Internal ")) << lines[0];
}

TEST_F(ShellCommands, AfterAFailedBootOnlyBootErrorAndClientLogAnswerAsUsual) {
  const std::string record = R"({"code":"internal","message":"wrong database key or not a Dunmara Veyl database"})";
  auto error = call(failed, "boot_error", "{}");
  EXPECT_TRUE(error->ok);
  // The same record is a successful answer here and a failed one from the commands below:
  // reporting the error is what boot_error is for.
  EXPECT_EQ(error->json, record);
  auto status = call(failed, "boot_status", "{}");
  EXPECT_FALSE(status->ok);
  EXPECT_EQ(status->json, record);
  auto seed = call(failed, "seed_demo", R"({"token":"x"})");
  EXPECT_FALSE(seed->ok);
  EXPECT_EQ(seed->json, record);
  auto report = call(failed, "client_log", R"({"message":"boom"})");
  EXPECT_TRUE(report->ok);
  EXPECT_EQ(report->json, "null");
  EXPECT_EQ(call(failed, "restart_app", "{}"), std::nullopt);
  EXPECT_EQ(shell.restarts, 1);
  // The two refused commands log under their own names, while boot_error and restart_app leave no
  // line.
  EXPECT_EQ(log_texts(log_path_for(dir.path)),
            (std::vector<std::string>{"boot_status: Internal wrong database key or not a Dunmara Veyl database",
                                      "seed_demo: Internal wrong database key or not a Dunmara Veyl database",
                                      "ui: boom"}));
}

TEST_F(ShellCommands, ClientLogWritesEachReportOnOneLine) {
  for (auto [message, line] : std::vector<std::pair<std::string, std::string>>{
           {"alpha\nbeta", "ui: alpha | beta"},
           {"alpha\r\nbeta", "ui: alpha\r | beta"},
           {"", "ui: "},
           {"TypeError: x\n  at a.js:1\n  at b.js:2", "ui: TypeError: x |   at a.js:1 |   at b.js:2"},
       }) {
    // Starting without a log folder leaves exactly one line to compare, and shows that client_log
    // creates the folder again.
    fs::remove_all(dir.path / "logs");
    std::string args = "{\"message\":" + json_string(message) + "}";
    auto a = call(booted, "client_log", args);
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->json, "null");
    // The first 19 characters are the date and time. Only the newline is replaced, by a bar with a
    // space on each side, so a carriage return stays and an indented line shows three spaces after
    // the bar.
    EXPECT_EQ(read_file(log_path_for(dir.path)).substr(19), " " + line + "\n");
  }
  fs::remove_all(dir.path / "logs");
  auto bad = call(booted, "client_log", R"({"message":3})");
  EXPECT_FALSE(bad->ok);
  // A wrong argument type is answered with a plain JSON string, not a code and message record, and
  // is not logged.
  EXPECT_EQ(bad->json,
            json_string("invalid args `message` for command `client_log`: invalid type: integer `3`, expected a string"));
  EXPECT_FALSE(fs::exists(log_path_for(dir.path)));
}

TEST_F(ShellCommands, SeedDemoRefusesEveryone) {
  auto a = call(booted, "seed_demo", R"({"token":"any"})");
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->json, R"({"code":"forbidden","message":"You don't have permission to do this"})");
  auto b = call(booted, "seed_demo", "{}");
  EXPECT_EQ(b->json, json_string("invalid args `token` for command `seed_demo`: command seed_demo missing required key token"));
  EXPECT_FALSE(fs::exists(log_path_for(dir.path)));
}

}  // namespace
}  // namespace dv::desktop
