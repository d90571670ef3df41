#include "hl7_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "dv/analyzers/decoder.h"
#include "dv/app/analyzers/simulator.h"

namespace dv::bench {
namespace {

using Clock = std::chrono::steady_clock;

class Connection {
 public:
  explicit Connection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) return;
    timeval wait{120, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool open() const { return fd_ >= 0; }
  bool send_all(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads one MLLP frame; true when it is an accepting acknowledgment.
  bool read_ack() {
    std::string ack;
    char buf[512];
    while (ack.find("\x1c\r") == std::string::npos) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      ack.append(buf, static_cast<std::size_t>(n));
    }
    return ack.find("MSA|AA|") != std::string::npos;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

std::vector<SentResult> stream_hl7_results(const Hl7StreamOptions& options, const std::atomic<bool>& stop,
                                           CallStats& stats, StallWatchdog& watchdog) {
  std::vector<SentResult> sent;
  if (options.sample_nos.empty()) return sent;
  std::unique_ptr<Connection> link;
  for (std::size_t i = 0; !stop.load(); ++i) {
    if (!link || !link->open()) {
      link = std::make_unique<Connection>(options.port);
      if (!link->open()) {
        stats.record("hl7 connect", 0, false);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
    }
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
      r.acknowledged = link->read_ack();
    }
    stats.record("hl7 result", std::chrono::duration<double, std::milli>(Clock::now() - started).count(),
                 r.acknowledged);
    if (!r.acknowledged) link.reset();
    sent.push_back(std::move(r));
    std::this_thread::sleep_for(options.gap);
  }
  return sent;
}

}  // namespace dv::bench
