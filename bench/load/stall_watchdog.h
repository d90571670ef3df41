#pragma once
// Watches the calls in flight against the program: the first time one has
// waited longer than the limit, the program's stacks (every thread's
// backtrace, by gdb) are written to a file in the dump folder, so that a
// deadlock shows who holds what. Calls stalled within one limit of the last
// dump share it.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dv::bench {

class StallWatchdog {
 public:
  StallWatchdog(pid_t pid, std::filesystem::path dump_dir, std::chrono::seconds limit);
  ~StallWatchdog();
  StallWatchdog(const StallWatchdog&) = delete;
  StallWatchdog& operator=(const StallWatchdog&) = delete;

  // One call in flight, from construction to destruction.
  class Call {
   public:
    Call(StallWatchdog& w, std::string_view what);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    StallWatchdog& w_;
    std::uint64_t id_;
  };

  // The stacks files written so far, each with the call that stalled.
  std::vector<std::pair<std::string, std::filesystem::path>> dumps() const;

 private:
  struct InFlight {
    std::string what;
    std::chrono::steady_clock::time_point since;
    bool dumped = false;
  };
  void watch();
  std::filesystem::path dump_stacks(const std::string& what);

  pid_t pid_;
  std::filesystem::path dump_dir_;
  std::chrono::seconds limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, InFlight> in_flight_;
  std::vector<std::pair<std::string, std::filesystem::path>> dumps_;
  std::chrono::steady_clock::time_point last_dump_{};
  std::thread thread_;
};

}  // namespace dv::bench
