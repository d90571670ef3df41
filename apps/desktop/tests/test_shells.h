#pragma once
// Stand-ins for the shell a command may ask to restart the program.
#include <atomic>

#include "dv/platform/shell.h"

namespace dv::desktop {

struct NoShell final : platform::Shell {
  void request_restart() override {}
};

struct CountingShell final : platform::Shell {
  std::atomic<int> restarts{0};
  void request_restart() override { ++restarts; }
};

}  // namespace dv::desktop
