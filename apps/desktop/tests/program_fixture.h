#pragma once
// The built program, started headless with its own data and configuration
// folders and no session bus (the key store falls back to its file), and
// driven over HTTP as a browser would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_test_client.h"

extern char** environ;

namespace dv::desktop::testing {

using dv::testing::ipc_call;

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
  // input: a file that becomes the program's standard input.
  explicit Program(const fs::path& root, std::vector<std::string> options = {"--headless", "--port", "0"},
                   const std::optional<fs::path>& input = std::nullopt) {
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
    if (input) posix_spawn_file_actions_addopen(&actions, 0, input->c_str(), O_RDONLY, 0);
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

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> log_texts(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(read_file(p));
  std::string line;
  while (std::getline(in, line)) out.push_back(line.size() > 20 ? line.substr(20) : line);
  return out;
}

}  // namespace dv::desktop::testing
