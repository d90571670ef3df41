/*
 * Opens the serial port or TCP listener that a transport config describes and gives it to a worker
 * thread. The open happens on the caller's thread, so its failure comes back as a validation error
 * in the result. The worker and the returned handle share the stop and ended flags through shared
 * pointers.
 */
#include <system_error>

#include "dv/analyzers/link.h"
#include "link_workers.h"

namespace dv::analyzers {
namespace {

ApiError could_not_open(const std::string& why) { return ApiError::validation("Could not open connection: " + why); }

platform::SerialSettings serial_settings(const Serial& s) {
  platform::SerialSettings out;
  out.path = s.port;
  out.baud = s.baud;
  // Values outside the known ones fall back instead of failing: 5 data bits open as 8, parity "x"
  // as none, 3 stop bits as 1.
  out.data_bits = s.data_bits == 7 ? 7 : 8;
  out.parity = s.parity == "odd" ? platform::Parity::odd
               : s.parity == "even" ? platform::Parity::even
                                    : platform::Parity::none;
  out.stop_bits = s.stop_bits == 2 ? 2 : 1;
  return out;
}

PeerRule peer_rule(const std::vector<std::string>& entries) {
  PeerRule rule;
  // Taken from the entries as written, so a list holding just "x" leaves any false and allowed
  // empty.
  rule.any = entries.empty();
  for (const auto& e : entries) {
    if (auto ip = platform::IpAddress::parse(e)) rule.allowed.push_back(*ip);
  }
  return rule;
}

// Starts the worker; when the system gives no thread, whatever was opened is
// closed with the arguments the failed start leaves behind.
template <class Worker, class... Args>
Result<LinkHandle> spawn(Worker worker, WorkerContext ctx, Args&&... args) {
  // Copied before ctx moves into the thread, since the handle needs the same two flags.
  auto stop = ctx.stop;
  auto ended = ctx.ended;
  try {
    std::thread t(worker, std::forward<Args>(args)..., std::move(ctx));
    return LinkHandle(std::move(stop), std::move(ended), std::move(t));
  } catch (const std::system_error& e) {
    return std::unexpected(could_not_open(e.code().message()));
  }
}

}  // namespace

Result<LinkHandle> start_link(const TransportConfig& config, VendorProfile profile, LinkEventSink on_event) {
  WorkerContext ctx{std::move(profile), std::move(on_event), std::make_shared<std::atomic<bool>>(false),
                    std::make_shared<std::atomic<bool>>(false)};
  if (const auto* serial = std::get_if<Serial>(&config)) {
    auto port = platform::SerialPort::open(serial_settings(*serial));
    if (!port) return std::unexpected(could_not_open(port.error()));
    return spawn(serial_link_worker, std::move(ctx), std::move(*port), serial->port);
  }
  const auto& tcp = std::get<TcpListen>(config);
  auto listener = platform::TcpListener::open(tcp.bind, tcp.port);
  if (!listener) return std::unexpected(could_not_open(listener.error()));
  // Needs the open listener, because the address checked is the one it reports, not the configured
  // text.
  if (tcp.allowed_peers.empty() && !listener->local_address().ip.is_loopback()) {
    return std::unexpected(
        ApiError::validation("Add the analyzer's address to Allowed peers before listening on the network"));
  }
  return spawn(tcp_listener_worker, std::move(ctx), std::move(*listener), peer_rule(tcp.allowed_peers));
}

}  // namespace dv::analyzers
