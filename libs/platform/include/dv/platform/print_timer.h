#pragma once
// The time the printing commands wait by: a monotonic clock and a sleep.
// Tests hand in a ManualClock and a sleep that moves it, so a 60-second wait
// takes no time at all.
#include <cstdint>
#include <functional>

#include "dv/core/time.h"

namespace dv::platform {

struct PrintTimer {
  const Clock& clock;                          // monotonic milliseconds
  std::function<void(std::int64_t ms)> sleep;  // sleeps the whole duration
};

// Milliseconds of a monotonic clock (never steps back with the wall clock).
class MonotonicClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
};

// The monotonic clock and a real sleep that continues after a signal for the
// time that is left.
const PrintTimer& real_print_timer();

}  // namespace dv::platform
