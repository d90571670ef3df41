#pragma once
// The two link workers; each runs on its own thread until the stop flag rises
// (or, for a serial port, until the port ends) and then marks itself ended.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dv/analyzers/link.h"
#include "dv/platform/serial_port.h"
#include "dv/platform/tcp.h"

namespace dv::analyzers {

struct WorkerContext {
  VendorProfile profile;
  LinkEventSink sink;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> ended;
};

// Who may connect: with no entries configured, anyone; otherwise only the
// entries that read as IP addresses (so a list of names admits no one).
struct PeerRule {
  bool any = true;
  std::vector<platform::IpAddress> allowed;
  bool admits(const platform::IpAddress& ip) const;
};

void serial_link_worker(platform::SerialPort port, std::string port_text, WorkerContext ctx);
void tcp_listener_worker(platform::TcpListener listener, PeerRule peers, WorkerContext ctx);

}  // namespace dv::analyzers
