/*
 * Listens for TCP connections and exchanges bytes over them, with a limit on each wait.
 * TcpListener::open binds a socket, accept turns a waiting client into a TcpConnection, and that
 * object receives and sends. Sockets are non-blocking, so waiting happens in poll, and brief
 * conditions such as a signal are reported as idle or timed out rather than as failures. Listener
 * and connection own their descriptors, and -1 marks one that was moved from.
 */
#include "dv/platform/tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "os_error_text.h"

namespace dv::platform {
namespace {

// The longest single wait in send_all, and so roughly how long a stop request can go unnoticed
// there.
constexpr int kSendWaitMs = 300;

// Ports arrive in network byte order and are turned into the host's. Any family other than IPv6 is
// read as IPv4, which uses just the first 4 address bytes.
SocketAddress from_sockaddr(const sockaddr_storage& ss) {
  SocketAddress out;
  if (ss.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
    out.ip.v6 = true;
    std::memcpy(out.ip.bytes.data(), &a.sin6_addr, 16);
    out.port = ntohs(a.sin6_port);
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    std::memcpy(out.ip.bytes.data(), &a.sin_addr, 4);
    out.port = ntohs(a.sin_port);
  }
  return out;
}

// Notices a peer that vanished without closing: after 60 s of silence, 3 probes 10 s apart, so
// about 90 s in all. The results are ignored, as the connection works without it.
void set_keepalive(int fd) {
  const int on = 1, idle = 60, interval = 10, count = 3;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton needs a terminating NUL, which a string_view does not promise.
  const std::string s(text);
  IpAddress out;
  if (::inet_pton(AF_INET, s.c_str(), out.bytes.data()) == 1) return out;
  out.v6 = true;
  if (::inet_pton(AF_INET6, s.c_str(), out.bytes.data()) == 1) return out;
  return std::nullopt;
}

bool IpAddress::is_loopback() const {
  if (!v6) return bytes[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kV6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return bytes == kV6Loopback;
}

std::string IpAddress::text() const {
  // INET6_ADDRSTRLEN has room for the longest text of either family.
  char buf[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

std::string SocketAddress::text() const {
  return (ip.v6 ? "[" + ip.text() + "]" : ip.text()) + ":" + std::to_string(port);
}

// Taking the descriptor leaves -1 behind, so the source's destructor closes nothing.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), peer_(std::move(other.peer_)) {}

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

ReadOutcome TcpConnection::receive(std::size_t max_bytes, int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR ? ReadOutcome{ReadTimedOut{}} : ReadOutcome{ReadFailed{os_error_text(errno)}};
  // Error flags from poll need no look here, because recv reports the error itself.
  if (ready == 0) return ReadTimedOut{};
  std::string data(max_bytes, '\0');
  const ssize_t n = ::recv(fd_, data.data(), data.size(), MSG_DONTWAIT);
  if (n > 0) {
    data.resize(static_cast<std::size_t>(n));
    return data;
  }
  // The peer has closed its sending side. max_bytes must be above zero, or an empty read would
  // pass for this.
  if (n == 0) return ReadEnded{};
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ReadTimedOut{};
  return ReadFailed{os_error_text(errno)};
}

Result<void, TcpConnection::SendFailed> TcpConnection::send_all(std::string_view bytes, const std::atomic<bool>& stop,
                                                                int give_up_ms) {
  // One deadline covers the whole call, but it is looked at only while the socket has no room. A
  // peer that keeps reading can therefore take longer than give_up_ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(give_up_ms);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed connection into an EPIPE error; without it SIGPIPE could end the
    // process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return std::unexpected(SendFailed{false, "failed to write whole buffer"});
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(SendFailed{false, os_error_text(errno)});
    // The peer is not reading: wait for room a little at a time.
    for (;;) {
      // The true flag sets a requested stop apart from a real failure, and so there is no error
      // text.
      if (stop.load()) return std::unexpected(SendFailed{true, {}});
      if (std::chrono::steady_clock::now() >= deadline) {
        return std::unexpected(SendFailed{false, os_error_text(ETIMEDOUT)});
      }
      pollfd p{fd_, POLLOUT, 0};
      // The deadline is tested between waits, so it can be overrun by up to one: with give_up_ms
      // at 1000 and a peer that reads nothing, the tests fall at about 0, 300, 600, 900 and 1200
      // ms, and the last one gives up.
      const int ready = ::poll(&p, 1, kSendWaitMs);
      // An error condition also ends the wait; the next send then reports it.
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) return std::unexpected(SendFailed{false, os_error_text(errno)});
    }
  }
  return {};
}

// A name can resolve to several addresses, and the first that can be bound is used. If none can,
// the error of the last attempt is returned. With port 0 the system picks a free port, which
// local_address reveals.
Result<TcpListener, std::string> TcpListener::open(const std::string& bind, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(bind.c_str(), service.c_str(), &hints, &found); rc != 0) {
    // For EAI_SYSTEM the reason is in errno; other codes have their own text.
    return std::unexpected(std::string(rc == EAI_SYSTEM ? os_error_text(errno) : ::gai_strerror(rc)));
  }
  // Frees the address list on every way out.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  std::string last_error = os_error_text(EADDRNOTAVAIL);
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      last_error = os_error_text(errno);
      continue;
    }
    TcpListener listener(fd);  // closes the socket when this address fails
    const int on = 1;
    // SO_REUSEADDR lets a restarted program bind while old connections on the port are still in
    // TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 || ::bind(fd, a->ai_addr, a->ai_addrlen) != 0 ||
        ::listen(fd, 128) != 0) {
      // errno is read here before the listener's destructor closes the socket, which could change
      // it.
      last_error = os_error_text(errno);
      continue;
    }
    return listener;
  }
  return std::unexpected(last_error);
}

TcpListener::TcpListener(TcpListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

// Asks the socket itself, so the answer holds the port actually bound.
SocketAddress TcpListener::local_address() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
  return from_sockaddr(ss);
}

AcceptOutcome TcpListener::accept(int wait_ms) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, wait_ms);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return AcceptIdle{};
  if (ready < 0) return AcceptFailed{os_error_text(errno)};
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // On Linux an accepted socket does not inherit these flags from the listener, so they are given
  // again.
  const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    // The client may have gone between poll and accept, which is no fault of the listener, so the
    // caller just tries again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return AcceptIdle{};
    return AcceptFailed{os_error_text(errno)};
  }
  set_keepalive(fd);
  return TcpConnection(fd, from_sockaddr(ss));
}

}  // namespace dv::platform
