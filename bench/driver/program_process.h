#pragma once
// The built program as a child process: started headless on a free port with
// its own home, data and configuration folders under one root and no session
// bus (the key store falls back to its file), so that tests and bench
// programs can drive it over its bridge and stop or kill it at will.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dv::bench {

struct ProgramLaunch {
  std::filesystem::path program;  // the built dunmara-veyl
  std::filesystem::path root;     // HOME=root/home, XDG_DATA_HOME=root/data, XDG_CONFIG_HOME=root/config
  std::vector<std::string> options = {"--headless", "--port", "0"};
  std::optional<std::filesystem::path> input;      // becomes standard input
  std::optional<std::filesystem::path> error_log;  // standard error is appended here; without it
                                                   // it waits in a pipe for wait()
};

// One run of the program. Thread-compatible: one owner starts and stops it;
// port() and key() may be read by any thread once await_url() succeeded.
class ProgramProcess {
 public:
  explicit ProgramProcess(const ProgramLaunch& launch);
  ~ProgramProcess();  // kills the program if it still runs
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // Whether the program was started at all (the spawn's error otherwise).
  bool started() const { return pid_ > 0 || exited_; }
  const std::string& spawn_error() const { return spawn_error_; }

  // The next line on standard output, or what arrived of it by the timeout.
  std::string read_line(int timeout_ms = 60000);
  // Reads "listening on http://127.0.0.1:PORT/#key=KEY" into port() and
  // key(); false with the line read in last_line() when another line or
  // nothing came.
  bool await_url(int timeout_ms = 60000);
  const std::string& last_line() const { return last_line_; }
  // await_url for a bench run: when the program did not start, says why on
  // standard error.
  bool await_started(int timeout_ms);
  std::uint16_t port() const { return port_; }
  const std::string& key() const { return key_; }
  pid_t pid() const { return pid_; }

  // SIGKILL and reap.
  void kill_hard();
  // SIGTERM; the exit status once the program ended.
  int terminate();
  // Waits for the program to end by itself: its exit status and what it
  // wrote to standard error (when that went to the pipe).
  std::pair<int, std::string> wait();

 private:
  int reap();

  pid_t pid_ = -1;
  bool exited_ = false;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string spawn_error_;
  std::string last_line_;
  std::uint16_t port_ = 0;
  std::string key_;
};

}  // namespace dv::bench
