// The built program, started headless with its own data and configuration
// folders and no session bus (the key store falls back to its file), and
// driven over HTTP as a browser would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "dv/desktop/app_info.h"
#include "http_test_client.h"

extern char** environ;

namespace dv::desktop {
namespace {

namespace fs = std::filesystem;
using dv::testing::ipc_call;

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("dv-program-test-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// One run of the program, headless on a free port.
class Program {
 public:
  explicit Program(const fs::path& root, std::vector<std::string> options = {"--headless", "--port", "0"}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view kv = *e;
      if (kv.starts_with("DBUS_SESSION_BUS_ADDRESS=") || kv.starts_with("XDG_") || kv.starts_with("HOME=")) continue;
      env.emplace_back(kv);
    }
    env.push_back("HOME=" + (root / "home").string());
    env.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string program = DV_PROGRAM_PATH;
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    stdout_ = out[0];
    stderr_ = err[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
    if (stderr_ >= 0) ::close(stderr_);
  }

  // Waits for the program to end by itself; its exit status and what it
  // wrote to standard error.
  std::pair<int, std::string> wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(stderr_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return {status, text};
  }

  // The first line on standard output, or "" after a timeout.
  std::string read_line(int timeout_ms = 60000) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(stdout_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // Reads the URL line into port and key.
  void await_url() {
    std::string line = read_line();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/#key=([0-9a-f]{32}))")))
        << line;
    port = static_cast<std::uint16_t>(std::stoi(m[1]));
    key = m[2];
  }

  // Sends SIGTERM and answers the exit status.
  int terminate() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  dv::testing::HttpResponse call(const std::string& command, const std::string& args = "{}") {
    return ipc_call(port, key, command, args);
  }

  std::uint16_t port = 0;
  std::string key;

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> log_texts(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(read_file(p));
  std::string line;
  while (std::getline(in, line)) out.push_back(line.size() > 20 ? line.substr(20) : line);
  return out;
}

struct ProgramTest : ::testing::Test {
  TempDir root;
  fs::path data = root.path / "data" / std::string(kAppIdentifier);
  fs::path log = data / "logs" / "teskora.log";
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
  EXPECT_EQ(log_texts(log), (std::vector<std::string>{"started v0.1.13"}));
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
  EXPECT_EQ(log_texts(log), (std::vector<std::string>{"started v0.1.13", "started v0.1.13"}));
}

}  // namespace
}  // namespace dv::desktop
