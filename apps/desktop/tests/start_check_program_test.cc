// The integrity check of every start runs beside the started program: the
// sign-in screen answers at once, and when the check finds the data file
// damaged the program stops writing, answers the boot error from then on
// and makes no backup of the damaged file, not even at exit.
#include <regex>

#include "dv/core/json/reader.h"
#include "dv/desktop/app_info.h"
#include "program_database.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

const std::string kSetup = R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao","username":"rao",)"
                           R"("password":"owner pass 1","backup_password":"backup pass 1"}})";
const std::string kLogin = R"({"username":"rao","password":"owner pass 1"})";

std::int64_t pragma_int(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  EXPECT_TRUE(st.step().value());
  return st.column_int(0);
}

std::vector<fs::path> backups_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() == ".qmbak") out.push_back(e.path());
  }
  return out;
}

// Flips one byte in the middle of page `page` (counted from 1).
void damage_page(const fs::path& file, std::int64_t page, std::int64_t page_size) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  const std::streamoff at = (page - 1) * page_size + page_size / 2;
  f.seekg(at);
  char c = 0;
  f.read(&c, 1);
  c = static_cast<char>(c ^ 0x5a);
  f.seekp(at);
  f.write(&c, 1);
  ASSERT_TRUE(f.good());
}

TEST(StartCheckProgram, ADamagedFileIsFoundAfterTheSignInScreenAnsweredAndStopsEverything) {
  TempDir root;
  const fs::path data = root.path / "data" / std::string(kAppIdentifier);
  const fs::path log = data / "logs" / "teskora.log";
  const fs::path backups = data / "backups";
  {
    // A sound lab: set up, and its exit leaves one backup.
    Program first(root.path);
    ASSERT_NO_FATAL_FAILURE(first.await_url());
    ASSERT_EQ(first.call("setup", kSetup).status, 200);
    first.terminate();
  }
  ASSERT_EQ(backups_in(backups).size(), 1u);

  // Patients written while it is stopped fill pages that neither a start nor
  // a sign-in reads, enough (about 80 MB) that checking them takes a good
  // while longer than the first call; one page in their middle is damaged.
  std::int64_t damaged = 0;
  {
    auto database = open_program_database(root.path);
    auto g = storage::lock_database(database).value();
    const std::int64_t before = pragma_int(g.conn(), "PRAGMA page_count");
    ASSERT_TRUE(g.conn().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
        "INSERT INTO patients (id, org_id, branch_id, device_id, created_at, updated_at, patient_no, name, sex, "
        "age_days, age_recorded_on) SELECT printf('00000000-0000-4000-8000-%012d', i), 'org', 'branch', 'device', "
        "0, 0, 'P-' || i, printf('%01500d', i), 'female', 10000, '2026-03-01' FROM n"));
    ASSERT_TRUE(g.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    const std::int64_t after = pragma_int(g.conn(), "PRAGMA page_count");
    ASSERT_GT(after - before, 15000);
    damaged = (before + after) / 2;
    ASSERT_NO_FATAL_FAILURE(damage_page(data / "corvane.db", damaged, pragma_int(g.conn(), "PRAGMA page_size")));
  }

  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());
  // The start did not wait for the check: the sign-in screen's call answers.
  auto status = program.call("boot_status");
  EXPECT_EQ(status.status, 200) << status.body;
  EXPECT_EQ(status.body, R"({"needs_setup":false,"lab_name":"Sunrise Diagnostics","app_version":"0.1.13"})");

  // The finding turns up beside the running program.
  std::string finding = "null";
  for (int i = 0; i < 600 && finding == "null"; ++i) {
    finding = program.call("boot_error").body;
    if (finding == "null") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const json::Value record = json::parse(finding).value();
  EXPECT_EQ(record.find("code")->as_string(), "internal") << finding;
  const std::string message = record.find("message")->as_string();
  EXPECT_TRUE(message.starts_with("integrity check failed: ")) << finding;

  // From then on every command answers it, as after a failed boot: nothing
  // more is written, and no backup is made.
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"boot_status", "{}"}, {"login", kLogin}, {"run_backup", R"({"token":"t","dest":null})"}}) {
    auto answer = program.call(command, args);
    EXPECT_EQ(answer.status, 400) << command;
    EXPECT_EQ(answer.body, finding) << command;
  }
  EXPECT_EQ(program.call("boot_error").body, finding);
  int exit_status = program.terminate();
  EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0);
  EXPECT_EQ(backups_in(backups).size(), 1u);

  // The log tells the start, then the finding as a failed boot; the exit
  // routine, finding a boot error, writes nothing. (The engine's finding
  // runs over several lines.)
  const std::string text = std::regex_replace(read_file(log), std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )",
                                                                         std::regex::multiline), "");
  const auto last_start = text.rfind("started v0.1.13\n");
  ASSERT_NE(last_start, std::string::npos) << text;
  EXPECT_EQ(text.substr(last_start), "started v0.1.13\nboot failed: Internal " + message + "\nboot_status: Internal " +
                                          message + "\nlogin: Internal " + message + "\nrun_backup: Internal " +
                                          message + "\n");
}

}  // namespace
}  // namespace dv::desktop
