#pragma once
// The event loop of the headless program: it waits until SIGTERM, SIGINT or
// a command asks for an exit or a restart.
#include <mutex>

#include "dv/platform/shell.h"

namespace dv::platform {

class RunLoop final : public Shell {
 public:
  enum class End { Quit, Restart };

  RunLoop();
  ~RunLoop() override;
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Blocks until the loop ends: an exit signal (catch_exit_signals, which
  // this calls too; call it earlier to hold a signal that comes before) or
  // a request.
  End run();

  void request_restart() override;
  void request_exit(int exit_code) override;
  void request_quit();
  // The code asked for by request_exit; 0 after a signal.
  int exit_code() const;

 private:
  void end(End why);
  mutable std::mutex mu_;
  bool ended_ = false;
  End why_ = End::Quit;
  int exit_code_ = 0;
  int wake_ = -1;  // an eventfd: a request wakes run()
};

}  // namespace dv::platform
