#include "instrument.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dv/analyzers/hl7_receiver.h"

namespace dv::soak {
namespace {

using json::Object;
using json::Value;

class Socket {
 public:
  explicit Socket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval wait{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return connected_; }
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // One MLLP frame, or empty when the connection ended first.
  std::string read_frame() {
    std::string frame;
    char buf[512];
    while (frame.find("\x1c\r") == std::string::npos) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return {};
      frame.append(buf, static_cast<std::size_t>(n));
    }
    return frame;
  }

 private:
  int fd_;
  bool connected_ = false;
};

}  // namespace

std::string start_instrument_link(const bench::BridgeClient& bridge, const std::string& token, std::uint16_t port) {
  auto listed = bridge.call("list_analyzers", Value(Object{{"token", Value(token)}}));
  if (!listed.ok() || !listed.body) return "list_analyzers: " + listed.text;
  std::string id;
  for (const auto& a : listed.body->as_array()) {
    if (a.find("name")->as_string() == kInstrumentName) id = a.find("id")->as_string();
  }
  if (id.empty()) {
    const std::string transport =
        R"({"kind":"tcp_listen","bind":"127.0.0.1","port":)" + std::to_string(port) + R"(,"allowed_peers":[]})";
    auto saved =
        bridge.call("save_analyzer", Value(Object{{"token", Value(token)},
                                                  {"id", Value(nullptr)},
                                                  {"input", Value(Object{{"name", Value(kInstrumentName)},
                                                                         {"profile", Value(R"({"protocol":"hl7"})")},
                                                                         {"transport", Value(transport)},
                                                                         {"active", Value(true)}})}}));
    if (!saved.ok() || !saved.body || !saved.body->is_string()) return "save_analyzer: " + saved.text;
    id = saved.body->as_string();
  }
  auto started = bridge.call("start_analyzer", Value(Object{{"token", Value(token)}, {"id", Value(id)}}));
  if (!started.ok()) return "start_analyzer: " + started.text;
  return {};
}

void stream_instrument(std::uint16_t port, Ledger& ledger, const std::atomic<bool>& stop) {
  Socket link(port);
  if (!link.connected()) return;
  while (!stop.load()) {
    std::size_t index;
    std::string sample_no;
    {
      std::lock_guard lock(ledger.mu);
      sample_no = ledger.mark("SOAK-HL7-");
      index = ledger.now.instrument.size();
      ledger.now.instrument.push_back({sample_no});
    }
    const std::string message =
        analyzers::mllp_wrap("MSH|^~\\&|SOAK|LAB1|||20240301100000||ORU^R01|" + sample_no + "|P|2.3.1\rOBR|1||" +
                             sample_no + "\rOBX|1|NM|GLU||98|mg/dL||N|||F|||20240301100000\r");
    const bool sent = link.send_all(message);
    const std::string reply = sent ? link.read_frame() : std::string();
    const Outcome outcome = reply.find("\rMSA|AA|" + sample_no + "\r") != std::string::npos   ? Outcome::answered
                            : reply.find("\rMSA|AR|" + sample_no + "\r") != std::string::npos ? Outcome::refused
                                                                                              : Outcome::unanswered;
    {
      std::lock_guard lock(ledger.mu);
      // A restore applied meanwhile started a new timeline: the message is
      // not of it.
      if (index < ledger.now.instrument.size() && ledger.now.instrument[index].sample_no == sample_no) {
        ledger.now.instrument[index].outcome = outcome;
      }
      ledger.count("hl7 result", outcome, outcome == Outcome::refused ? R"({"code":"AR"})" : reply);
    }
    if (outcome == Outcome::unanswered) return;  // the program is gone
    // Leaves the other clients room at the database lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace dv::soak
