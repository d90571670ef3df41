/*
 * A background thread wakes about once a second and compares the age of each registered call with
 * the limit. Calls enter a shared map when constructed and leave it when destroyed, under the same
 * mutex the thread holds while scanning. For an overdue call the thread lets go of the mutex, runs
 * gdb on the process, waits for it and records the file.
 */
#include "stall_watchdog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dv::bench {

// watch() uses the mutex, map and stop flag at once, so thread_ must stay the last member
// declared.
StallWatchdog::StallWatchdog(pid_t pid, std::filesystem::path dump_dir, std::chrono::seconds limit)
    : pid_(pid), dump_dir_(std::move(dump_dir)), limit_(limit), thread_([this] { watch(); }) {}

StallWatchdog::~StallWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // If gdb is running, this waits until it has finished.
  thread_.join();
}

StallWatchdog::Call::Call(StallWatchdog& w, std::string_view what) : w_(w) {
  std::lock_guard lock(w_.mutex_);
  id_ = w_.next_id_++;
  w_.in_flight_.emplace(id_, InFlight{std::string(what), std::chrono::steady_clock::now()});
}

StallWatchdog::Call::~Call() {
  std::lock_guard lock(w_.mutex_);
  w_.in_flight_.erase(id_);
}

std::vector<std::pair<std::string, std::filesystem::path>> StallWatchdog::dumps() const {
  std::lock_guard lock(mutex_);
  return dumps_;
}

void StallWatchdog::watch() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, call] : in_flight_) {
      if (call.dumped || now - call.since < limit_) continue;
      // Marked before the lock is released, so a call gets one entry however long it lasts.
      call.dumped = true;
      const std::string what = call.what;
      // Calls stalled together share one dump: gdb stops the program.
      if (!dumps_.empty() && now - last_dump_ < limit_) {
        dumps_.emplace_back(what, dumps_.back().second);
        continue;
      }
      last_dump_ = now;
      // gdb stops the program for a few seconds: never under our lock, so
      // that calls can still end meanwhile.
      lock.unlock();
      auto file = dump_stacks(what);
      lock.lock();
      dumps_.emplace_back(what, std::move(file));
      break;  // the map may have changed while unlocked
    }
  }
}

std::filesystem::path StallWatchdog::dump_stacks(const std::string& what) {
  std::filesystem::create_directories(dump_dir_);
  // dumps() locks the mutex, so the caller must not hold it. Shared entries count too: after one
  // dump shared by two more calls the next file is stacks-4.
  const auto file = dump_dir_ / ("stacks-" + std::to_string(dumps().size() + 1) + ".txt");
  std::fprintf(stderr, "watchdog: %s has waited over %llds; stacks in %s\n", what.c_str(),
               static_cast<long long>(limit_.count()), file.c_str());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open above, so that stderr joins stdout in the file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args = {"gdb", "-batch", "-p", std::to_string(pid_), "-ex", "thread apply all bt"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t gdb = -1;
  if (::posix_spawnp(&gdb, "gdb", &actions, nullptr, argv.data(), environ) == 0) ::waitpid(gdb, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
  return file;
}

}  // namespace dv::bench
