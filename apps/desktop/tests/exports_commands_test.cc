// The commands of exports, support and updates as the bridge runs them: the
// argument names, the answers, and what run_installer asks of the shell.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop_fixture.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/build_settings.h"
#include "dv/desktop/exit_routine.h"

namespace dv::desktop {
namespace {

using testing::CommandTest;
namespace fs = std::filesystem;

// Adds a shell that counts exits and a backup step that counts its calls, so a test can see what
// run_installer asked for without ending the process.
struct ExportsCommands : CommandTest {
  CountingShell counting;
  int backups = 0;

  void SetUp() override {
    app->opener = platform::Opener("/bin/true");
    app->opener.allow_files_under(dir.path / "updates");
    // Counts the call and then fails, so the tests that keep this step also show what happens
    // after a failed backup.
    app->installer_backup = [this](AppState&) -> Result<void> {
      ++backups;
      return std::unexpected(ApiError::internal("no drive"));  // a failed backup does not stop the update
    };
  }
  // Sets up the lab, signs its owner in and returns the "token":"…" member without braces, ready
  // to be put into a command's argument object.
  std::string owner() {
    value("setup", R"({"input":{"lab_name":"Sunrise","display_name":"Dr Rao","username":"rao",)"
                   R"("password":"password1","backup_password":"backup pass 1"}})");
    auto session = json::parse(value("login", R"({"username":"rao","password":"password1"})")).value();
    return R"("token":")" + session.find("token")->as_string() + R"(")";
  }
  // Runs the command's row directly instead of through call(), because call() passes the fixture's
  // NoShell and the exits would not be counted.
  Answer installer(const std::string& token, const fs::path& path) {
    Payload p;
    p.json = json::parse("{" + token + R"(,"installer_path":)" + json_string(path.string()) + "}").value();
    CommandEnv env{booted, counting, opener};
    return *command_table().find("run_installer")->run(env, "run_installer", p);
  }
};

TEST_F(ExportsCommands, RunInstallerOpensBacksUpAndExitsWithZero) {
  const std::string t = owner();
  fs::create_directories(dir.path / "updates");
  testing::write_file(dir.path / "updates" / "Setup.pkg", "installer");
  auto a = installer(t, dir.path / "updates" / "Setup.pkg");
  EXPECT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "null");
  // The one backup failed, and the program was still asked to exit, with code 0.
  EXPECT_EQ(backups, 1);
  EXPECT_EQ(counting.exits, 1);
  EXPECT_EQ(counting.exit_code, 0);
}

TEST_F(ExportsCommands, TheBackupIsTakenBeforeTheInstallerIsOpened) {
  const std::string t = owner();
  // The opener leaves a mark when it starts; the backup looks for it.
  const fs::path opened = dir.path / "opened";
  const fs::path opener = dir.path / "opener.sh";
  testing::write_file(opener, "#!/bin/sh\ntouch '" + opened.string() + "'\n");
  // The script needs its execute bit before it can be started.
  fs::permissions(opener, fs::perms::owner_all);
  app->opener = platform::Opener(opener);
  // The new opener replaces the one from SetUp together with its allowed folder, so the folder has
  // to be allowed again.
  app->opener.allow_files_under(dir.path / "updates");
  // Starts as true so that the check below also fails if the backup is never called.
  bool opened_before_backup = true;
  app->installer_backup = [&](AppState&) -> Result<void> {
    opened_before_backup = fs::exists(opened);
    return {};
  };
  fs::create_directories(dir.path / "updates");
  testing::write_file(dir.path / "updates" / "dunmara-veyl_0.2.0_amd64.deb", "installer");
  ASSERT_TRUE(installer(t, dir.path / "updates" / "dunmara-veyl_0.2.0_amd64.deb").ok);
  EXPECT_FALSE(opened_before_backup);
  // The script runs as a process of its own and may leave its mark after the answer, so this waits
  // up to 500 times 10 ms, five seconds.
  for (int i = 0; i < 500 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(opened));
  EXPECT_EQ(counting.exits, 1);
}

// The opener's path does not exist, so starting it fails. The backup has been taken by then, but
// the shell is not asked to exit and the program stays up.
TEST_F(ExportsCommands, AnInstallerThatCannotBeOpenedStopsTheExitAfterTheBackup) {
  const std::string t = owner();
  app->opener = platform::Opener(dir.path / "no-such-opener");
  app->opener.allow_files_under(dir.path / "updates");
  fs::create_directories(dir.path / "updates");
  testing::write_file(dir.path / "updates" / "Setup.pkg", "installer");
  auto a = installer(t, dir.path / "updates" / "Setup.pkg");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.json.find(R"("code":"internal")"), std::string::npos) << a.json;
  EXPECT_EQ(backups, 1);
  EXPECT_EQ(counting.exits, 0);
}

TEST_F(ExportsCommands, TheInstallersBackupIsTheForcedBackupOfTheExit) {
  const std::string t = owner();
  // Puts the real backup step in place of the counting one, so the result is looked for on disk
  // and not in the counter.
  app->installer_backup = program_exit_steps().exit_backup;
  fs::create_directories(dir.path / "updates");
  testing::write_file(dir.path / "updates" / "Setup.pkg", "installer");
  ASSERT_TRUE(installer(t, dir.path / "updates" / "Setup.pkg").ok);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path / "backups")) files += e.path().extension() == ".qmbak";
  // Exactly one file also means that setting up the lab and signing in made no backup themselves.
  EXPECT_EQ(files, 1);
  EXPECT_EQ(counting.exit_code, 0);
}

TEST_F(ExportsCommands, RunInstallerRefusesWithoutBackupOrExit) {
  const std::string t = owner();
  testing::write_file(dir.path / "Setup.pkg", "installer");
  // The path begins with the updates folder but climbs out of it again through "..", so comparing
  // the text of the prefix alone would let it pass.
  auto outside = installer(t, dir.path / "updates" / ".." / "Setup.pkg");
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.json, R"({"code":"validation","message":"Installer must come from a verified update package"})");
  // This path lies outside the updates folder too, yet the answer is about signing in: the token
  // is checked before the path.
  auto signed_out = installer(R"("token":"nope")", dir.path / "Setup.pkg");
  EXPECT_EQ(signed_out.json, R"({"code":"unauthenticated","message":"Please sign in"})");
  EXPECT_EQ(backups, 0);
  EXPECT_EQ(counting.exits, 0);
  // Neither refusal is written to the log.
  for (const std::string& line : testing::log_texts(booted.log_path)) EXPECT_EQ(line.find("run_installer"), std::string::npos);
}

TEST_F(ExportsCommands, ArgumentsAndAnswersOverTheTable) {
  const std::string t = owner();
  testing::TempDir out;
  EXPECT_EQ(value("save_csv", "{" + t + R"(,"path":)" + json_string((out.path / "a.csv").string()) +
                                  R"(,"contents":"x"})"),
            "null");
  EXPECT_EQ(value("export_orders_csv", "{" + t + R"(,"day":"2024-03-10","days":7,"q":"","dest":)" +
                                           json_string((out.path / "o.csv").string()) + "}"),
            "null");
  // The lab has no orders yet, so the export consists of its header line.
  EXPECT_EQ(testing::read_file(out.path / "o.csv"), "Date,Order No,Patient,Patient ID,Referred By,Tests,Status,Bill,Due\n");
  auto check = json::parse(value("support_check", "{" + t + "}")).value();
  EXPECT_EQ(check.find("os")->as_string(), "linux");
  EXPECT_TRUE(check.find("integrity_ok")->as_bool());
  // Passes no token: opening the support page works without signing in.
  EXPECT_EQ(value("open_support", "{}"), "null");
  EXPECT_FALSE(call("export_all_data", "{" + t + R"(,"password":"short","dest":"/tmp/x.tkexport"})").ok);
  // A negative number of days is refused, while the call above with 7 succeeds.
  EXPECT_EQ(call("export_orders_csv", "{" + t + R"(,"day":"2024-03-10","days":-1,"q":"","dest":"/tmp/x.csv"})").ok,
            false);
}

TEST_F(ExportsCommands, TheBuildTrustsTwoUpdateKeys) {
  // Pins the number of keys, so adding or dropping one has to be matched here.
  EXPECT_EQ(built_in_update_keys().size(), 2u);
  EXPECT_TRUE(kSupportUrl.starts_with("https://"));
}

}  // namespace
}  // namespace dv::desktop
