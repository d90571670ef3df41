// A shutdown's SIGTERM ends the headless program through its exit routine
// every time, whichever of its threads (the web engine's library starts
// some before main) the kernel hands the signal to.
#include "dv/core/json/reader.h"
#include "dv/desktop/app_info.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// The time of the latest .qmbak file in the folder. A folder that is missing or cannot be opened
// yields no entries, so the result is empty, just as for a folder without backups.
std::optional<fs::file_time_type> newest_backup(const fs::path& folder) {
  std::optional<fs::file_time_type> newest;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() != ".qmbak") continue;
    const auto at = fs::last_write_time(e.path());
    if (!newest || at > *newest) newest = at;
  }
  return newest;
}

// Counts lines, not occurrences: a line that holds the text twice counts once.
std::size_t lines_with(const fs::path& log, std::string_view what) {
  std::size_t n = 0;
  for (const auto& line : log_texts(log)) n += line.find(what) != std::string::npos ? 1 : 0;
  return n;
}

// Starts and ends the program twenty times on the same root folder, so the database, the log and
// the backups carry over from run to run.
TEST(ExitSignalProgram, SigtermRunsTheExitRoutineAndItsBackupEveryTime) {
  TempDir root;
  const fs::path data = root.path / "data" / std::string(kAppIdentifier);
  const fs::path log = data / "logs" / "teskora.log";
  constexpr int kRuns = 20;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    Program program(root.path);
    ASSERT_NO_FATAL_FAILURE(program.await_url());
    // The lab is set up once; later runs find it in the data folder and just sign in.
    if (run == 0) {
      auto setup = program.call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                                         R"("username":"rao","password":"owner pass 1",)"
                                         R"("backup_password":"backup pass 1"}})");
      ASSERT_EQ(setup.status, 200) << setup.body;
    }
    auto login = program.call("login", R"({"username":"rao","password":"owner pass 1"})");
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string token = json::parse(login.body).value().find("token")->as_string();
    auto saved = program.call("save_patient", R"({"token":")" + token +
                                                  R"(","id":null,"input":{"name":"Patient )" + std::to_string(run) +
                                                  R"(","sex":"female","age":{"years":30,"months":0,"days":0},)"
                                                  R"("phone":"9876543210","address":""}})");
    ASSERT_EQ(saved.status, 200) << saved.body;

    // Taken after the save and right before the signal, so a newer file afterwards must come from
    // this exit. It may be empty if no backup exists yet.
    const auto before = newest_backup(data / "backups");
    const int status = program.terminate();
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // A status left by a signal holds no exit code, so -1 stands in and the comparison fails.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    // The log grows across runs: the first expects 1 line, the twentieth 20. An exit that skipped
    // the routine or ran it twice would break the count.
    EXPECT_EQ(lines_with(log, "longest database lock hold: "), static_cast<std::size_t>(run + 1));
    EXPECT_EQ(lines_with(log, "exit backup failed"), 0u);
    const auto newest = newest_backup(data / "backups");
    ASSERT_TRUE(newest.has_value());
    // Written by this exit (a backup of an earlier second may be pruned).
    if (before) {
      EXPECT_GT(*newest, *before);
    }
  }
}

}  // namespace
}  // namespace dv::desktop
