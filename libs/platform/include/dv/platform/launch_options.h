#pragma once
// The options the platform layer takes on the command line:
//   --headless        serve the page and the bridge on 127.0.0.1 instead of a window
//   --port N          the headless port (0, the default, picks a free one)
//   --handover FD     set by a restart: the listening socket and the key of the
//                     program image before, read from the pipe FD
#include <cstdint>
#include <string>

#include "dv/core/result.h"

namespace dv::platform {

struct LaunchOptions {
  bool headless = false;
  std::uint16_t port = 0;
  int handover_fd = -1;
};

Result<LaunchOptions, std::string> parse_launch_options(int argc, const char* const* argv);

}  // namespace dv::platform
