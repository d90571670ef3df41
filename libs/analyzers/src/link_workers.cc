#include "link_workers.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace dv::analyzers {
namespace {

constexpr std::size_t kReadSize = 4096;
constexpr int kReadTimeoutMs = 300;
constexpr int kListenerPollMs = 200;
constexpr auto kAcceptErrorPause = std::chrono::seconds(1);

// Marks the worker ended however it leaves.
struct EndedMark {
  std::shared_ptr<std::atomic<bool>> ended;
  ~EndedMark() { ended->store(true); }
};

// A chunk's warnings, in order, then its results.
void report(const DecodeOutput& out, const LinkEventSink& sink) {
  for (const auto& e : out.errors) sink({LinkEvent::Kind::Warning, e, {}});
  if (!out.results.empty()) sink({LinkEvent::Kind::Results, {}, out.results});
}

}  // namespace

bool PeerRule::admits(const platform::IpAddress& ip) const {
  return any || std::ranges::find(allowed, ip) != allowed.end();
}

void serial_link_worker(platform::SerialPort port, std::string port_text, WorkerContext ctx) {
  EndedMark mark{ctx.ended};
  ctx.sink({LinkEvent::Kind::Connected, port_text, {}});
  auto decoder = decoder_for(ctx.profile);
  std::optional<std::string> error;
  while (!ctx.stop->load()) {
    auto got = port.read(kReadSize, kReadTimeoutMs);
    if (std::holds_alternative<platform::ReadTimedOut>(got)) continue;
    if (std::holds_alternative<platform::ReadEnded>(got)) break;
    if (auto* failed = std::get_if<platform::ReadFailed>(&got)) {
      error = failed->text;
      break;
    }
    const DecodeOutput out = decoder->feed(std::get<std::string>(got));
    if (!out.replies.empty()) {
      // Without its acknowledgment the instrument sends again, so a chunk
      // whose replies fail is given up whole.
      if (auto written = port.write_all(out.replies); !written) {
        error = written.error();
        break;
      }
    }
    report(out, ctx.sink);
  }
  if (error) ctx.sink({LinkEvent::Kind::Warning, *error, {}});
  ctx.sink({LinkEvent::Kind::Disconnected, port_text, {}});
}

namespace {

// Serves one admitted peer until it leaves, fails or the link stops.
void serve_peer(platform::TcpConnection conn, WorkerContext& ctx) {
  const std::string peer = conn.peer().text();
  ctx.sink({LinkEvent::Kind::Connected, peer, {}});
  auto decoder = decoder_for(ctx.profile);
  std::optional<std::string> error;
  while (!ctx.stop->load()) {
    auto got = conn.receive(kReadSize, kReadTimeoutMs);
    if (std::holds_alternative<platform::ReadTimedOut>(got)) continue;
    if (std::holds_alternative<platform::ReadEnded>(got)) break;
    if (auto* failed = std::get_if<platform::ReadFailed>(&got)) {
      error = failed->text;
      break;
    }
    const DecodeOutput out = decoder->feed(std::get<std::string>(got));
    if (!out.replies.empty()) {
      if (auto sent = conn.send_all(out.replies, *ctx.stop); !sent) {
        if (!sent.error().stopped) error = sent.error().text;
        break;
      }
    }
    report(out, ctx.sink);
  }
  if (error) ctx.sink({LinkEvent::Kind::Warning, *error, {}});
  ctx.sink({LinkEvent::Kind::Disconnected, peer, {}});
}

}  // namespace

void tcp_listener_worker(platform::TcpListener listener, PeerRule peers, WorkerContext ctx) {
  EndedMark mark{ctx.ended};
  while (!ctx.stop->load()) {
    auto got = listener.accept(kListenerPollMs);
    if (std::holds_alternative<platform::AcceptIdle>(got)) continue;
    if (auto* failed = std::get_if<platform::AcceptFailed>(&got)) {
      ctx.sink({LinkEvent::Kind::Warning, failed->text, {}});
      std::this_thread::sleep_for(kAcceptErrorPause);
      continue;
    }
    auto& conn = std::get<platform::TcpConnection>(got);
    if (!peers.admits(conn.peer().ip)) {
      ctx.sink({LinkEvent::Kind::Warning, "rejected connection from " + conn.peer().ip.text(), {}});
      continue;  // closed unread as it goes out of scope
    }
    // One peer at a time; later connections wait in the listen backlog.
    serve_peer(std::move(conn), ctx);
  }
}

}  // namespace dv::analyzers
