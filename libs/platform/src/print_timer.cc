#include "dv/platform/print_timer.h"

#include <chrono>
#include <thread>

namespace dv::platform {

std::int64_t MonotonicClock::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const PrintTimer& real_print_timer() {
  static const MonotonicClock clock;
  // sleep_for goes on sleeping for the time left when a signal cuts it short.
  static const PrintTimer timer{clock,
                                [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
  return timer;
}

}  // namespace dv::platform
