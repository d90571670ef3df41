/*
 * Runs the program as a child with its own environment and pipes. The constructor spawns it,
 * await_url() takes port and key from a line of its output, and kill_hard(), terminate() or wait()
 * end the run through reap(), which clears pid_ so that later calls find nothing to signal. The
 * destructor kills what still runs, then closes the pipe ends.
 */
#include "program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <regex>
#include <string_view>

extern char** environ;

namespace dv::bench {

ProgramProcess::ProgramProcess(const ProgramLaunch& launch) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    // Inherited values are dropped so that those pushed below are the only ones the child sees;
    // the XDG_ prefix also removes variables that aren't set again.
    if (kv.starts_with("DBUS_SESSION_BUS_ADDRESS=") || kv.starts_with("XDG_") || kv.starts_with("HOME=")) continue;
    env.emplace_back(kv);
  }
  env.push_back("HOME=" + (launch.root / "home").string());
  env.push_back("XDG_DATA_HOME=" + (launch.root / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (launch.root / "config").string());
  std::vector<char*> envp;
  // The pointers lead into the strings of env, which must not grow or change from here until the
  // spawn.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec keeps the child from holding the original pipe ends; the copies that adddup2
  // makes on 1 and 2 lose the flag and survive.
  if (::pipe2(out, O_CLOEXEC) != 0 || (!launch.error_log && ::pipe2(err, O_CLOEXEC) != 0)) {
    spawn_error_ = std::strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (launch.error_log)
    posix_spawn_file_actions_addopen(&actions, 2, launch.error_log->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  else
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (launch.input) posix_spawn_file_actions_addopen(&actions, 0, launch.input->c_str(), O_RDONLY, 0);
  std::vector<std::string> args = {launch.program.string()};
  args.insert(args.end(), launch.options.begin(), launch.options.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (int rc = ::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()); rc != 0) {
    spawn_error_ = std::strerror(rc);
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent has to drop its write ends, or its reads would not see end of file after the child
  // exits.
  if (err[1] >= 0) ::close(err[1]);
  stdout_ = out[0];
  stderr_ = err[0];
}

ProgramProcess::~ProgramProcess() {
  kill_hard();
  if (stdout_ >= 0) ::close(stdout_);
  if (stderr_ >= 0) ::close(stderr_);
}

std::string ProgramProcess::read_line(int timeout_ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (stdout_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{stdout_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    // One byte at a time, so nothing after the newline is taken away from the next call.
    if (::read(stdout_, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

bool ProgramProcess::await_started(int timeout_ms) {
  if (await_url(timeout_ms)) return true;
  std::fprintf(stderr, "the program did not start: %s %s\n", spawn_error_.c_str(), last_line_.c_str());
  return false;
}

bool ProgramProcess::await_url(int timeout_ms) {
  last_line_ = read_line(timeout_ms);
  static const std::regex url(R"(listening on http://127\.0\.0\.1:(\d+)/#key=([0-9a-f]{32}))");
  std::smatch m;
  if (!std::regex_match(last_line_, m, url)) return false;
  port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
  key_ = m[2];
  return true;
}

// Returns the raw waitpid status, not the exit code: on Linux an exit with 3 gives 768, to be read
// with WEXITSTATUS.
int ProgramProcess::reap() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  exited_ = true;
  return status;
}

void ProgramProcess::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  reap();
}

int ProgramProcess::terminate() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  return reap();
}

std::pair<int, std::string> ProgramProcess::wait() {
  // -1 stands for a program already reaped or never started.
  const int status = pid_ > 0 ? reap() : -1;
  std::string text;
  char buf[4096];
  ssize_t n;
  while (stderr_ >= 0 && (n = ::read(stderr_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  return {status, text};
}

}  // namespace dv::bench
