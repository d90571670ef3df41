#pragma once
// An instrument streaming results to the program's TCP analyzer link: the
// simulator's one-result HL7 message, one at a time, each waiting for its
// acknowledgment. Every message carries its own instrument time, so that
// (sample number, measured at) names it in the store afterwards.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "call_stats.h"
#include "stall_watchdog.h"

namespace dv::bench {

struct SentResult {
  std::string sample_no;
  std::int64_t measured_at_ms = 0;  // whole seconds
  bool acknowledged = false;
};

struct Hl7StreamOptions {
  std::uint16_t port = 0;
  std::vector<std::string> sample_nos;  // taken in turn
  std::int64_t first_time_ms = 0;       // the first message's instrument time; one second more each
  std::chrono::milliseconds gap{250};   // between an acknowledgment and the next message
};

// Sends until stop is set, in the calling thread; a broken connection is
// opened again. Answers every message written whole to the link.
std::vector<SentResult> stream_hl7_results(const Hl7StreamOptions& options, const std::atomic<bool>& stop,
                                           CallStats& stats, StallWatchdog& watchdog);

}  // namespace dv::bench
