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
#include "program_process.h"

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
                   const std::optional<fs::path>& input = std::nullopt)
      : process_({.program = DV_PROGRAM_PATH, .root = root, .options = std::move(options), .input = input, .error_log = std::nullopt}) {
    EXPECT_TRUE(process_.started()) << process_.spawn_error();
  }

  // Waits for the program to end by itself; its exit status and what it
  // wrote to standard error.
  std::pair<int, std::string> wait() { return process_.wait(); }

  // The first line on standard output, or "" after a timeout.
  std::string read_line(int timeout_ms = 60000) { return process_.read_line(timeout_ms); }

  // Reads the URL line into port and key.
  void await_url() {
    ASSERT_TRUE(process_.await_url()) << process_.last_line();
    port = process_.port();
    key = process_.key();
  }

  // Sends SIGTERM and answers the exit status.
  int terminate() { return process_.terminate(); }

  dv::testing::HttpResponse call(const std::string& command, const std::string& args = "{}") {
    return ipc_call(port, key, command, args);
  }

  std::uint16_t port = 0;
  std::string key;

 private:
  dv::bench::ProgramProcess process_;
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
