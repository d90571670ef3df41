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

// A write that failed: the text to report, or none when the link was stopped
// while the write waited.
using WriteFailure = std::optional<std::string>;

// Serves one connection: reads, feeds the decoder, writes its replies before
// reporting the chunk's warnings and then its results, until the input ends,
// fails or the link stops. `who` names the connection in the events.
template <class Read, class Write>
void serve_connection(const std::string& who, WorkerContext& ctx, Read read, Write write) {
  ctx.sink({LinkEvent::Kind::Connected, who, {}});
  auto decoder = decoder_for(ctx.profile);
  std::optional<std::string> error;
  while (!ctx.stop->load()) {
    platform::ReadOutcome got = read();
    if (std::holds_alternative<platform::ReadTimedOut>(got)) continue;
    if (std::holds_alternative<platform::ReadEnded>(got)) break;
    if (auto* failed = std::get_if<platform::ReadFailed>(&got)) {
      error = failed->text;
      break;
    }
    DecodeOutput out = decoder->feed(std::get<std::string>(got));
    // A message whose reply is held is stored before its reply goes out;
    // the bytes after it are read only then, so replies keep their order.
    bool write_failed = false;
    for (;;) {
      if (!out.replies.empty()) {
        // Without its acknowledgment the instrument sends again, so a chunk
        // whose replies fail is given up whole.
        if (Result<void, WriteFailure> written = write(out.replies); !written) {
          error = written.error();  // none when the link was stopped meanwhile
          write_failed = true;
          break;
        }
      }
      for (const auto& e : out.errors) ctx.sink({LinkEvent::Kind::Warning, e, {}});
      if (!out.results.empty()) ctx.sink({LinkEvent::Kind::Results, {}, std::move(out.results)});
      if (out.pending.empty()) break;
      const bool stored =
          ctx.sink({LinkEvent::Kind::Results, {}, std::move(out.pending), true, std::move(out.pending_message)});
      out = stored ? decoder->confirm() : decoder->reject();
    }
    if (write_failed) break;
  }
  if (error) ctx.sink({LinkEvent::Kind::Warning, *error, {}});
  ctx.sink({LinkEvent::Kind::Disconnected, who, {}});
}

}  // namespace

bool PeerRule::admits(const platform::IpAddress& ip) const {
  return any || std::ranges::find(allowed, ip) != allowed.end();
}

void serial_link_worker(platform::SerialPort port, std::string port_text, WorkerContext ctx) {
  EndedMark mark{ctx.ended};
  serve_connection(
      port_text, ctx, [&] { return port.read(kReadSize, kReadTimeoutMs); },
      [&](std::string_view bytes) -> Result<void, WriteFailure> {
        if (auto w = port.write_all(bytes); !w) return std::unexpected(WriteFailure(w.error()));
        return {};
      });
  // A serial link that ended by itself stays ended until it is started again.
}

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
    serve_connection(
        conn.peer().text(), ctx, [&] { return conn.receive(kReadSize, kReadTimeoutMs); },
        [&](std::string_view bytes) -> Result<void, WriteFailure> {
          auto sent = conn.send_all(bytes, *ctx.stop);
          if (!sent) return std::unexpected(sent.error().stopped ? WriteFailure() : WriteFailure(sent.error().text));
          return {};
        });
  }
}

}  // namespace dv::analyzers
