#pragma once
// The event loop of the headless program: it waits until SIGTERM, SIGINT or
// a command asks for an exit or a restart.
#include <condition_variable>
#include <mutex>

#include "dv/platform/shell.h"

namespace dv::platform {

class RunLoop final : public Shell {
 public:
  enum class End { Quit, Restart };

  // Call on the main thread before any other thread exists: every thread
  // then inherits the blocked SIGTERM and SIGINT, and only the loop's own
  // signal thread receives them. Also ignores SIGPIPE.
  static void block_exit_signals();

  // Starts waiting for the signals and blocks until the loop ends.
  End run();

  void request_restart() override;
  void request_exit(int exit_code) override;
  void request_quit();
  // The code asked for by request_exit; 0 after a signal.
  int exit_code() const;

 private:
  void end(End why);
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false;
  End why_ = End::Quit;
  int exit_code_ = 0;
};

}  // namespace dv::platform
