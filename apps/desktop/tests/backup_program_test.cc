// Backups end to end: the built program started headless and driven over its
// bridge as the backup screen drives it.
#include <algorithm>
#include <regex>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/desktop/app_info.h"
#include "dv/platform/app_log.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Each test starts the program on an empty temporary root, sets up one lab through the commands
// and signs its owner in, so it begins with a known recovery key and session. Requests are JSON
// texts put together by hand: a token prefix left open, then the command's own members and the
// closing brace. Answers are checked in the reply and, for staged restores and part files, on disk
// below the data folder. Whatever takes effect at a start is followed by a restart that waits
// until the program answers again.
json::Value backup_reply(const std::string& body) { return json::parse(body).value(); }
// Goes through the JSON writer so that quotes and backslashes in a path or secret are escaped. The
// result carries its own quotes, so callers must not add any.
std::string backup_quoted(std::string_view text) {
  json::Writer w;
  w.string(text);
  return w.take();
}

// The root is declared before the program that runs in it, so it is made first and destroyed last.
struct BackupProgram : ::testing::Test {
  TempDir root;
  std::unique_ptr<Program> program = std::make_unique<Program>(root.path);
  std::string recovery_key;
  // Callers finish it with a brace alone, or with a comma and the command's members and then the
  // brace.
  std::string owner;  // `{"token":"…"` without the closing brace

  // Follows the first root only: a program started on another root keeps its files elsewhere.
  fs::path data_dir() const { return root.path / "data" / std::string(kAppIdentifier); }

  // The order is fixed: no call before the address is known, and no sign-in before setup has made
  // the user. The recovery key is kept from setup's reply for the tests that open files with it.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(program->await_url());
    auto setup = program->call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                                        R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})");
    ASSERT_EQ(setup.status, 200) << setup.body;
    recovery_key = backup_reply(setup.body).find("recovery_key")->as_string();
    owner = sign_in("rao", "owner pass 1");
  }

  // Returns a value, so it can only note a failure and go on, as a fatal assertion needs a void
  // function. Name and password are pasted in unescaped and must hold no quotes or backslashes.
  std::string sign_in(const std::string& user, const std::string& password) {
    auto login = program->call("login", R"({"username":")" + user + R"(","password":")" + password + R"("})");
    EXPECT_EQ(login.status, 200) << login.body;
    // Keeps the shape of a real prefix, so requests built on it still parse and the recorded
    // failure stays the one to read.
    if (login.status != 200) return "{\"token\":\"\"";
    return R"({"token":)" + backup_quoted(backup_reply(login.body).find("token")->as_string());
  }

  // The name serves as username and display name, and the password is fixed, so tests sign in with
  // "first pass".
  void add_admin(const std::string& name) {
    auto saved = program->call("save_user", owner + R"(,"id":null,"input":{"username":")" + name +
                                                R"(","display_name":")" + name +
                                                R"(","roles":["admin"],"active":true,"qualification":"",)"
                                                R"("registration_no":"","password":"first pass"}})");
    ASSERT_EQ(saved.status, 200) << saved.body;
  }

  std::string backup_now() {
    auto made = program->call("run_backup", owner + R"(,"dest":null})");
    EXPECT_EQ(made.status, 200) << made.body;
    return backup_reply(made.body).find("path")->as_string();
  }

  // The token part must end where a member may follow: the owner's prefix with a comma, or a lone
  // opening brace for a command called without a session.
  dv::testing::HttpResponse with_file(const std::string& command, const std::string& token_part, const fs::path& path,
                                      const std::string& secret) {
    return program->call(command, token_part + R"("path":)" + backup_quoted(path.string()) + R"(,"secret":)" + backup_quoted(secret) +
                                      "}");
  }

  // The call is finished before polling starts. The same Program object is used on, so later calls
  // reach the restarted program through it.
  void restart() {
    std::thread go([&] { program->call("restart_app"); });
    go.join();
    dv::testing::HttpResponse after;
    // Up to 600 tries with 50 ms between them, so about 30 seconds of waiting besides the calls
    // themselves.
    for (int i = 0; i < 600 && after.status != 200; ++i) {
      after = program->call("boot_error");
      if (after.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A reply alone is not enough: null means the start recorded no error.
    ASSERT_EQ(after.body, "null");
  }
};

TEST_F(BackupProgram, AlertsBackupsTestsAndSecretChanges) {
  EXPECT_EQ(program->call("backup_alerts", owner + "}").body,
            R"([{"level":"danger","kind":"stale","message":"No backup has been made yet. Back up now in Settings → Backup.","at":null}])");
  std::string made = backup_now();
  // Backups of one day are pruned to the newest: this one is kept aside.
  std::string first = (root.path / "first.qmbak").string();
  fs::copy_file(made, first);
  EXPECT_TRUE(std::regex_match(fs::path(made).filename().string(), std::regex(R"(Dunmara-\d{8}-\d{6}\.qmbak)")))
      << made;
  // A small lab's backup too is written in the one current format.
  EXPECT_EQ(read_file(made).substr(0, 7), "QMBAK3\n");
  // With a backup made, the stale alert is gone and only the pendrive one is left.
  auto alerts = backup_reply(program->call("backup_alerts", owner + "}").body).as_array();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].find("kind")->as_string(), "pendrive_overdue");

  auto status = backup_reply(program->call("backup_status", owner + "}").body);
  EXPECT_TRUE(status.find("configured")->as_bool());
  ASSERT_EQ(status.find("files")->as_array().size(), 1u);
  EXPECT_EQ(status.find("files")->as_array()[0].find("path")->as_string(), made);

  // Neither a token nor a secret is sent: the manifest can be read before the file is unlocked.
  auto manifest = backup_reply(program->call("inspect_backup", R"({"path":)" + backup_quoted(first) + "}").body);
  EXPECT_EQ(manifest.find("lab_name")->as_string(), "Sunrise Diagnostics");

  auto by_key = with_file("test_backup", owner + ",", first, recovery_key);
  ASSERT_EQ(by_key.status, 200) << by_key.body;
  EXPECT_EQ(backup_reply(by_key.body).find("lab_name")->as_string(), "Sunrise Diagnostics");
  // The owner's login password is a different secret from the backup password and does not open
  // the file.
  auto by_login = with_file("test_backup", owner + ",", first, "owner pass 1");
  EXPECT_EQ(by_login.body, R"({"code":"validation","message":"wrong backup password or recovery key"})");

  // A new password opens only later files; the older one keeps the old.
  ASSERT_EQ(program->call("change_backup_password", owner + R"(,"password":"new backup pw 2"})").body, "null");
  // The file name carries its time to the second, so a wait of just over one second gives the next
  // backup a name of its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::string second = backup_now();
  EXPECT_EQ(with_file("test_backup", owner + ",", first, "new backup pw 2").body,
            R"({"code":"validation","message":"wrong backup password or recovery key"})");
  EXPECT_EQ(with_file("test_backup", owner + ",", first, "backup pass 1").status, 200);
  EXPECT_EQ(with_file("test_backup", owner + ",", second, "new backup pw 2").status, 200);

  // Meera is an admin and sends the current backup password, so the refusal rests on her not being
  // the owner.
  add_admin("meera");
  std::string meera = sign_in("meera", "first pass");
  EXPECT_EQ(program->call("new_backup_recovery_key", meera + R"(,"password":"new backup pw 2"})").body,
            R"({"code":"forbidden","message":"Only the owner can make a new recovery key"})");
}

TEST_F(BackupProgram, StagingARestoreBringsBackTheBackupsRows) {
  // Taken before meera exists, so whether she can sign in later tells which rows are in use.
  std::string before_meera = backup_now();
  add_admin("meera");

  // A header that claims a schema one above the program's is refused and
  // nothing is staged.
  std::string bytes = read_file(before_meera);
  auto at = bytes.find("\"schema_version\":");
  ASSERT_NE(at, std::string::npos);
  auto end = bytes.find(',', at);
  // The key with its quotes and colon is 17 characters long, so the number runs from there to the
  // next comma.
  int schema = std::stoi(bytes.substr(at + 17, end - at - 17));
  // Replaces key and number but leaves the comma. The text may grow by a digit, as from 9 to 10.
  bytes.replace(at, end - at, "\"schema_version\":" + std::to_string(schema + 1));
  auto newer = root.path / "newer.qmbak";
  {
    // Binary mode keeps the bytes as they are, and the block closes the file before the program
    // reads it.
    std::ofstream out(newer, std::ios::binary);
    out << bytes;
  }
  EXPECT_EQ(with_file("stage_restore", owner + ",", newer, "backup pass 1").body,
            R"({"code":"validation","message":"This backup is from a newer version of the app. Update the app first."})");
  EXPECT_FALSE(fs::exists(data_dir() / "restore-staged.db"));

  auto staged = with_file("stage_restore", owner + ",", before_meera, recovery_key);
  ASSERT_EQ(staged.status, 200) << staged.body;
  // Staging only puts the file in place; the restart below brings its rows into use.
  EXPECT_TRUE(fs::exists(data_dir() / "restore-staged.db"));
  ASSERT_NO_FATAL_FAILURE(restart());
  // The backup was taken before meera was added.
  auto meera = program->call("login", R"({"username":"meera","password":"first pass"})");
  // Refusals are told from successes by their "code" member.
  EXPECT_NE(meera.body.find("\"code\""), std::string::npos) << meera.body;
  auto rao = program->call("login", R"({"username":"rao","password":"owner pass 1"})");
  EXPECT_EQ(rao.body.find("\"code\""), std::string::npos) << rao.body;
  EXPECT_FALSE(fs::exists(data_dir() / "restore-staged.db"));
}

// A backup cut off by a kill leaves its part file, under a name no later
// backup writes again: the next start removes it, and only it.
TEST_F(BackupProgram, TheNextStartRemovesWhatACutOffBackupLeft) {
  const fs::path folder = data_dir() / "backups";
  fs::create_directories(folder);
  // Read from the file clock, as it is compared with and written to file times.
  const auto now = fs::file_time_type::clock::now();
  auto put = [&](const char* name, fs::file_time_type written) {
    {
      // The inner block closes the stream before the time is set, since a later flush would stamp
      // the file anew.
      std::ofstream out(folder / name, std::ios::binary);
      out << std::string(5 << 20, 'x');
    }
    fs::last_write_time(folder / name, written);
  };
  const char* cut_off = "Dunmara-20240101-101010.qmbak.part";
  put(cut_off, now - std::chrono::hours(1));
  // As old as the first file, so only its name keeps it.
  put("scan-20240101.qmbak.part", now - std::chrono::hours(1));
  // Written after the coming start began: a backup of that run may be writing it.
  put("Dunmara-20240101-101011.qmbak.part", now + std::chrono::hours(1));
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_FALSE(fs::exists(folder / cut_off));
  EXPECT_TRUE(fs::exists(folder / "scan-20240101.qmbak.part"));
  EXPECT_TRUE(fs::exists(folder / "Dunmara-20240101-101011.qmbak.part"));
  // The 5 MB comes from the 5 << 20 bytes that put writes.
  const std::string line = "removed an unfinished backup file: " + (folder / cut_off).string() + " (5 MB)";
  const auto lines = log_texts(platform::app_log_file(data_dir()));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << ::testing::PrintToString(lines);
}

TEST_F(BackupProgram, AFreshInstallationIsFilledFromABackup) {
  std::string file = backup_now();
  fs::path elsewhere = root.path / "elsewhere" / "copy.qmbak";
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(file, elsewhere);
  // Stopped first, because the assignment below starts the new program before it destroys the old
  // object.
  program->terminate();

  program = std::make_unique<Program>(root.path / "fresh");
  ASSERT_NO_FATAL_FAILURE(program->await_url());
  // No setup has run on this root, so there is no session to send.
  auto restored = with_file("restore_fresh", "{", elsewhere, "backup pass 1");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(backup_reply(restored.body).find("lab_name")->as_string(), "Sunrise Diagnostics");
  ASSERT_NO_FATAL_FAILURE(restart());
  auto rao = program->call("login", R"({"username":"rao","password":"owner pass 1"})");
  EXPECT_EQ(rao.body.find("\"code\""), std::string::npos) << rao.body;
  // The same file and password are refused once the installation holds a lab.
  EXPECT_EQ(with_file("restore_fresh", "{", elsewhere, "backup pass 1").body,
            R"({"code":"forbidden","message":"You don't have permission to do this"})");
}

}  // namespace
}  // namespace dv::desktop
