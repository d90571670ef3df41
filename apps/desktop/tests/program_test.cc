// The built program, started headless with its own data and configuration
// folders and no session bus (the key store falls back to its file), and
// driven over HTTP as a browser would.
#include "program_fixture.h"

#include <set>

#include "dv/desktop/app_info.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Every exit logs the database lock's longest hold. Which hold is longest
// varies from run to run: start-up's own ("no command") or one of the quick
// commands the test sent.
const std::string kAnyHold = "longest database lock hold: ms (start-up or a command sent)";

// The log's entries with the hold's time left out, and its holder too when it
// is start-up or one of `sent`; any other holder stays in and fails the check.
std::vector<std::string> untimed_log_texts(const fs::path& log, const std::set<std::string>& sent) {
  auto texts = log_texts(log);
  const std::string prefix = "longest database lock hold: ";
  for (auto& t : texts) {
    const auto ms = t.find(" ms (");
    if (!t.starts_with(prefix) || ms == std::string::npos || !t.ends_with(")")) continue;
    const std::string holder = t.substr(ms + 5, t.size() - ms - 6);
    if (holder == "no command" || sent.contains(holder)) t = kAnyHold;
  }
  // The start's data check runs beside the program and logs when it passes,
  // which a short run may or may not live to see (its own tests cover it).
  std::erase_if(texts, [](const std::string& t) { return t.starts_with("data check of this start passed in "); });
  return texts;
}

struct ProgramTest : ::testing::Test {
  TempDir root;
  fs::path data = root.path / "data" / std::string(kAppIdentifier);
  fs::path log = data / "logs" / "teskora.log";
  // Every start names the key store first; without a session bus it is the file.
  std::string key_store_line =
      "key store: file " + (root.path / "config" / std::string(kAppIdentifier) / "teskora-secrets-v1").string();
};

TEST_F(ProgramTest, AFreshStartNeedsSetupAndKeepsItsDatabaseEncrypted) {
  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());

  auto error = program.call("boot_error");
  EXPECT_EQ(error.status, 200);
  EXPECT_EQ(error.body, "null");
  auto status = program.call("boot_status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body, R"({"needs_setup":true,"lab_name":"","app_version":"0.1.13"})");

  // Without the right key nothing runs.
  std::string wrong = program.key;
  wrong[5] = wrong[5] == '0' ? '1' : '0';
  EXPECT_EQ(ipc_call(program.port, wrong, "client_log", R"({"message":"sneaky"})").status, 403);
  EXPECT_EQ(ipc_call(program.port, "", "client_log", R"({"message":"sneaky"})").status, 403);

  auto unknown = program.call("Boot_status");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, "\"Command Boot_status not found\"");

  auto head = read_file(data / "corvane.db").substr(0, 16);
  ASSERT_EQ(head.size(), 16u);
  EXPECT_NE(head, std::string("SQLite format 3\0", 16));

  int status_code = program.terminate();
  EXPECT_TRUE(WIFEXITED(status_code));
  EXPECT_EQ(WEXITSTATUS(status_code), 0);
  EXPECT_EQ(untimed_log_texts(log, {"boot_error", "boot_status", "client_log"}),
            (std::vector<std::string>{key_store_line, "started v0.1.13", kAnyHold}));
  // The key store fell back to its file in the configuration folder.
  EXPECT_TRUE(fs::exists(root.path / "config" / std::string(kAppIdentifier)));
}

TEST_F(ProgramTest, ACorruptedDatabaseIsEveryCommandsAnswerAndLoggedOncePerCall) {
  fs::create_directories(data);
  std::ofstream(data / "corvane.db", std::ios::binary) << std::string(8192, '\x5a');
  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());

  const std::string record = R"({"code":"internal","message":"wrong database key or not a Dunmara Veyl database"})";
  auto error = program.call("boot_error");
  EXPECT_EQ(error.status, 200);
  EXPECT_EQ(error.body, record);
  for (int i = 0; i < 3; ++i) {
    auto status = program.call("boot_status");
    EXPECT_EQ(status.status, 400);
    EXPECT_EQ(status.body, record);
  }
  auto seed = program.call("seed_demo", R"({"token":"t"})");
  EXPECT_EQ(seed.status, 400);
  EXPECT_EQ(seed.body, record);
  auto report = program.call("client_log", R"({"message":"seen\nby support"})");
  EXPECT_EQ(report.status, 200);
  EXPECT_EQ(report.body, "null");
  // Printing takes no state: it answers as usual, and headless there is no
  // window to print (the browser prints instead). It never logs.
  auto printers = program.call("list_printers");
  EXPECT_EQ(printers.status, 200);
  EXPECT_TRUE(printers.body.starts_with("[")) << printers.body;
  auto page = program.call("print_page");
  EXPECT_EQ(page.status, 400);
  EXPECT_EQ(page.body, R"({"code":"internal","message":"no window"})");
  const std::string pdf_args = R"({"path":")" + (root.path / "r.pdf").string() + R"(","width_mm":210,"height_mm":297})";
  auto pdf = program.call("save_pdf", pdf_args);
  EXPECT_EQ(pdf.status, 400);
  EXPECT_EQ(pdf.body, R"({"code":"internal","message":"Could not create the PDF: no window"})");

  program.terminate();
  const std::string boot_line = "wrong database key or not a Dunmara Veyl database";
  EXPECT_EQ(log_texts(log), (std::vector<std::string>{
                                key_store_line,
                                "boot failed: Internal " + boot_line,
                                "boot_status: Internal " + boot_line,
                                "boot_status: Internal " + boot_line,
                                "boot_status: Internal " + boot_line,
                                "seed_demo: Internal " + boot_line,
                                "ui: seen | by support",
                            }));
}

TEST_F(ProgramTest, AShellThatCannotBeBuiltEndsWithExitCodeOne) {
  Program unknown(root.path, {"--headless", "--colour"});
  auto [status, text] = unknown.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(text, "failed to start: unknown option: --colour\n");

  Program first(root.path);
  ASSERT_NO_FATAL_FAILURE(first.await_url());
  Program second(root.path, {"--headless", "--port", std::to_string(first.port)});
  auto [busy, why] = second.wait();
  EXPECT_TRUE(WIFEXITED(busy) && WEXITSTATUS(busy) == 1);
  EXPECT_TRUE(why.starts_with("failed to start: cannot listen on 127.0.0.1:" + std::to_string(first.port) + ": "))
      << why;
}

TEST_F(ProgramTest, ARestartKeepsTheAddressAndTheKey) {
  Program program(root.path);
  ASSERT_NO_FATAL_FAILURE(program.await_url());
  // The restart never answers; the program image is replaced under it.
  std::thread restart([&] { program.call("restart_app"); });
  restart.join();
  dv::testing::HttpResponse after;
  for (int i = 0; i < 600 && after.status != 200; ++i) {
    after = program.call("boot_error");
    if (after.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, "null");
  program.terminate();
  EXPECT_EQ(untimed_log_texts(log, {"boot_error", "restart_app"}),
            (std::vector<std::string>{key_store_line, "started v0.1.13", kAnyHold, key_store_line, "started v0.1.13",
                                      kAnyHold}));
}

}  // namespace
}  // namespace dv::desktop
