#pragma once
// A running analyzer's link: one worker thread that reads the serial port or
// serves the TCP listener, answers the instrument through the analyzer's
// decoder and hands everything else to an event sink.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dv/analyzers/decoder.h"
#include "dv/analyzers/transport_config.h"
#include "dv/core/api_error.h"
#include "dv/core/result.h"

namespace dv::analyzers {

struct LinkEvent {
  enum class Kind { Results, Warning, Connected, Disconnected };
  Kind kind;
  // Warning: the text; Connected and Disconnected: the port path, or the
  // peer's address and port.
  std::string text;
  std::vector<InstrumentResult> results;  // Results only
  // Results only: the instrument's reply waits for the sink's answer. When
  // false the message needed no held reply (an ASTM transfer ended by EOT).
  bool reply_held = false;
  // Results with a held reply: the message they came from, by which the
  // store knows it again when the instrument repeats it.
  ReceivedMessage message = {};
};

// Called on the worker thread, one event at a time; the worker reads no more
// input until it returns. It must be safe to call from that thread. For a
// Results event it answers whether the results are stored (committed); the
// instrument's held reply is positive only then. Other events' answers are
// not used.
using LinkEventSink = std::function<bool(const LinkEvent&)>;

// Owns a link's worker: destroying the handle stops the worker and waits for
// it, so no link outlives its handle (on the worker's own thread, where a wait
// would never end, the worker is left to finish by itself).
class LinkHandle {
 public:
  LinkHandle(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> ended, std::thread worker)
      : stop_(std::move(stop)), ended_(std::move(ended)), worker_(std::move(worker)) {}
  LinkHandle(LinkHandle&&) noexcept = default;
  LinkHandle& operator=(LinkHandle&& other) noexcept;
  LinkHandle(const LinkHandle&) = delete;
  LinkHandle& operator=(const LinkHandle&) = delete;
  ~LinkHandle() { stop_and_join(); }

  // Asks the worker to end; it notices within one read timeout or poll.
  void request_stop();
  // Asks and waits for the worker to end.
  void stop_and_join();
  // False once the worker has ended, also when it ended by itself (a serial
  // port that went away).
  bool running() const;

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<bool>> ended_;
  std::thread worker_;
};

// Opens the port or listener on the calling thread, so that every failure is
// answered before a thread exists, then starts the worker. Failures are
// Validation "Could not open connection: " with the reason; a listener on an
// address other than loopback with no allowed peers is refused with
// Validation "Add the analyzer's address to Allowed peers before listening on
// the network", since it would take results from any host on the network.
Result<LinkHandle> start_link(const TransportConfig& config, VendorProfile profile, LinkEventSink on_event);

}  // namespace dv::analyzers
