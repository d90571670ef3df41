#pragma once
// A TCP listener for instruments that connect to this computer, and the one
// connection it serves at a time. Sockets are non-blocking and closed on exec;
// every wait is bounded so that a stop request is seen within a poll.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dv/core/result.h"
#include "dv/platform/serial_port.h"

namespace dv::platform {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

  // An IPv4 or IPv6 address exactly as written (no trimming, no names).
  static std::optional<IpAddress> parse(std::string_view text);
  bool is_loopback() const;
  std::string text() const;
  bool operator==(const IpAddress&) const = default;
};

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;
  // "192.168.1.50:4001", "[::1]:4001"
  std::string text() const;
};

class TcpConnection {
 public:
  TcpConnection(int fd, SocketAddress peer) : fd_(fd), peer_(std::move(peer)) {}
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&&) = delete;
  ~TcpConnection();

  const SocketAddress& peer() const { return peer_; }
  // Up to max_bytes within timeout_ms; ReadEnded when the peer closed.
  ReadOutcome receive(std::size_t max_bytes, int timeout_ms);

  struct SendFailed {
    bool stopped = false;  // the stop flag was raised while waiting
    std::string text;
  };
  // Sends everything, waiting for room 300 ms at a time and re-checking the
  // stop flag; a peer that stops reading is given up after give_up_ms with the
  // system's time-out text.
  Result<void, SendFailed> send_all(std::string_view bytes, const std::atomic<bool>& stop, int give_up_ms = 10000);

 private:
  int fd_;
  SocketAddress peer_;
};

struct AcceptIdle {};
struct AcceptFailed {
  std::string text;
};
using AcceptOutcome = std::variant<TcpConnection, AcceptIdle, AcceptFailed>;

class TcpListener {
 public:
  // bind: an IP address or a host name for the system resolver. The first
  // resolved address that takes a socket marked for reuse, binds and listens
  // (backlog 128) is used. Failures are the system's texts.
  static Result<TcpListener, std::string> open(const std::string& bind, std::uint16_t port);

  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&&) = delete;
  ~TcpListener();

  SocketAddress local_address() const;
  // Waits up to wait_ms for a connection. An accepted one is closed on exec and
  // sends TCP keepalive probes (after 60 s idle, 3 probes 10 s apart), so a
  // vanished analyzer does not hold the link's one slot for ever.
  AcceptOutcome accept(int wait_ms);

 private:
  explicit TcpListener(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace dv::platform
