/*
 * Plays the instrument for the load run: each turn builds one HL7 message, writes it over a
 * loopback connection and waits for the reply before the next. The calling thread alone owns the
 * link and the list of results. After a failure the next turn opens a new link.
 */
#include "hl7_stream.h"

#include <cstdio>
#include <memory>
#include <thread>

#include "dv/analyzers/decoder.h"
#include "dv/app/analyzers/simulator.h"
#include "loopback_link.h"

namespace dv::bench {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::vector<SentResult> stream_hl7_results(const Hl7StreamOptions& options, const std::atomic<bool>& stop,
                                           CallStats& stats, StallWatchdog& watchdog) {
  std::vector<SentResult> sent;
  if (options.sample_nos.empty()) return sent;
  std::unique_ptr<LoopbackLink> link;
  for (std::size_t i = 0; !stop.load(); ++i) {
    if (!link || !link->connected()) {
      link = std::make_unique<LoopbackLink>(options.port, 120);
      if (!link->connected()) {
        stats.record("hl7 connect", 0, false);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
    }
    // The time counts messages written, not turns: with a first time of 5000 the third one carries
    // 7000. A failed send leaves that time to be used again, while the tube moves on with i.
    SentResult r{options.sample_nos[i % options.sample_nos.size()],
                 options.first_time_ms + static_cast<std::int64_t>(sent.size()) * 1000};
    const std::string message =
        analyzers::build_hl7_sample_message(r.sample_no, analyzers::lab_timestamp_text(r.measured_at_ms));
    const auto started = Clock::now();
    {
      const StallWatchdog::Call watched(watchdog, "hl7 result");
      if (!link->send_all(message)) {
        link.reset();
        stats.record("hl7 result", 0, false);
        continue;  // nothing went out whole: the same number is free again
      }
      r.acknowledged = link->read_until("\x1c\r").find("MSA|AA|") != std::string::npos;
    }
    stats.record("hl7 result", std::chrono::duration<double, std::milli>(Clock::now() - started).count(),
                 r.acknowledged);
    // A late reply on this link would pass for the next message's. The result is still kept, since
    // the program may have stored it.
    if (!r.acknowledged) link.reset();
    sent.push_back(std::move(r));
    std::this_thread::sleep_for(options.gap);
  }
  return sent;
}

}  // namespace dv::bench
