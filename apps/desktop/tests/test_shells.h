#pragma once
// Stand-ins for the shell a command may ask to restart the program.
#include <atomic>

#include "dv/platform/shell.h"

namespace dv::desktop {

struct NoShell final : platform::Shell {
  void request_restart() override {}
  void request_exit(int) override {}
};

struct CountingShell final : platform::Shell {
  std::atomic<int> restarts{0};
  std::atomic<int> exits{0};
  std::atomic<int> exit_code{-1};
  void request_restart() override { ++restarts; }
  void request_exit(int code) override {
    exit_code = code;
    ++exits;
  }
};

}  // namespace dv::desktop
