/*
 * Serves the asset table and a command bridge over HTTP on 127.0.0.1. HeadlessServer::start takes
 * a new or handed-over listening socket and starts an MHD thread that calls on_request. Assets are
 * answered at once; a POST under /ipc/ collects its body in an Exchange, goes to the handler and,
 * if no reply is there yet, stays suspended until the reply callback or stop() resumes it.
 * Exchange::mu and waiting_mu guard what these threads share; where both are held, Exchange::mu is
 * taken first. hand_over passes the socket and key to the next program image through a pipe.
 */
#include "dv/platform/headless_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>
#include <string_view>
#include <system_error>

#include "c_ownership.h"
#include "dv/core/api_error.h"
#include "dv/core/codec.h"
#include "dv/core/random.h"
#include "dv/platform/assets.h"
#include "dv/platform/content_policy.h"

namespace dv::platform {
namespace {

constexpr std::string_view kIpcPrefix = "/ipc/";
constexpr std::size_t kKeyBytes = 16;

std::string errno_text(int err) { return io_error_text(std::error_code(err, std::system_category())); }

// One bridge request from its headers to its answer. The reply may come from
// a worker thread while the connection waits suspended.
struct Exchange {
  std::string command;
  std::string body;
  bool too_large = false;
  bool dispatched = false;

  // Guards the fields below it. Those above are touched only on MHD's thread, so they need no
  // lock.
  std::mutex mu;
  MHD_Connection* connection = nullptr;  // valid while suspended
  bool answered = false;
  bool suspended = false;
  bool abandoned = false;  // the server stops before the command answered
  bool ok = false;
  std::string answer;
};

// What MHD keeps per request: the exchange, or nothing for an asset.
struct RequestSlot {
  std::shared_ptr<Exchange> exchange;
};

MHD_Result send(MHD_Connection* c, unsigned status, std::string_view body, const char* content_type,
                const std::string* csp = nullptr) {
  MHD_Response* r =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!r) return MHD_NO;
  MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, content_type);
  MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
  if (csp) MHD_add_response_header(r, "Content-Security-Policy", csp->c_str());
  MHD_Result ret = MHD_queue_response(c, status, r);
  MHD_destroy_response(r);
  return ret;
}

MHD_Result send_text(MHD_Connection* c, unsigned status, std::string_view text) {
  return send(c, status, text, "text/plain; charset=utf-8");
}

MHD_Result send_json(MHD_Connection* c, unsigned status, std::string_view json) {
  return send(c, status, json, "application/json");
}

std::string header(MHD_Connection* c, const char* name) {
  const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
  return v ? std::string(v) : std::string();
}

bool has_header(MHD_Connection* c, const char* name) {
  return MHD_lookup_connection_value(c, MHD_HEADER_KIND, name) != nullptr;
}

// The Content-Length of the request; 0 when absent (MHD refuses malformed ones).
std::uint64_t announced_length(MHD_Connection* c) {
  std::string text = header(c, "Content-Length");
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // A number too big for 64 bits counts as the largest one, so the size check refuses it instead
  // of taking it as 0.
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  return ec == std::errc() ? n : 0;
}

bool same_secret(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must match first.
  // Its running time does not depend on where the bytes differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<int, std::string> listen_on_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("socket: " + errno_text(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + errno_text(err));
  }
  return fd;
}

// Asks the socket itself for its port: with a requested port of 0 the kernel picks one, and a
// handed-over socket comes without its port number.
Result<std::uint16_t, std::string> loopback_port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return std::unexpected("getsockname: " + errno_text(errno));
  }
  if (addr.sin_family != AF_INET || addr.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
    return std::unexpected(std::string("the handed-over socket is not on 127.0.0.1"));
  }
  return ntohs(addr.sin_port);
}

// Reads "FD KEY\n" that the program image before wrote into the pipe.
Result<std::pair<int, std::string>, std::string> read_handover(int pipe_fd) {
  std::string text;
  char buf[256];
  for (;;) {
    ssize_t n = ::read(pipe_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > 4096) break;
  }
  ::close(pipe_fd);
  auto space = text.find(' ');
  auto nl = text.find('\n');
  int fd = -1;
  if (space == std::string::npos || nl == std::string::npos || nl < space) {
    return std::unexpected(std::string("malformed handover"));
  }
  // For "7 ", 32 hex digits and a newline, space is 1 and nl is 34, so the key is the 32
  // characters from index 2. The number must end exactly at the space: "7x" is refused.
  auto [end, ec] = std::from_chars(text.data(), text.data() + space, fd);
  std::string key = text.substr(space + 1, nl - space - 1);
  auto raw = hex_decode(key);
  if (ec != std::errc() || end != text.data() + space || fd < 0 || !raw || raw->size() != kKeyBytes) {
    return std::unexpected(std::string("malformed handover"));
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::pair{fd, key};
}

}  // namespace

struct HeadlessServer::Impl {
  BridgeHandler handler;
  AssetTable assets;
  std::string key;
  std::string host;    // "127.0.0.1:PORT"
  std::string origin;  // "http://127.0.0.1:PORT"
  std::string csp;
  int listen_fd = -1;
  MHD_Daemon* daemon = nullptr;

  // Requests waiting for their command, resumed when the server stops.
  std::mutex waiting_mu;
  std::vector<std::shared_ptr<Exchange>> waiting;  // guarded by waiting_mu
  bool stopping = false;                           // guarded by waiting_mu

  void stop();

  MHD_Result on_request(MHD_Connection* c, std::string_view url, std::string_view method, const char* upload,
                        std::size_t* upload_size, void** slot_ptr);
  MHD_Result serve_asset(MHD_Connection* c, std::string_view url, bool head_only);
  MHD_Result finish_bridge(MHD_Connection* c, const std::shared_ptr<Exchange>& ex);
};

namespace {

MHD_Result access_handler(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                          const char* upload, std::size_t* upload_size, void** slot) {
  return static_cast<HeadlessServer::Impl*>(cls)->on_request(c, url, method, upload, upload_size, slot);
}

void request_completed(void*, MHD_Connection*, void** slot, MHD_RequestTerminationCode) {
  free_from_c<RequestSlot>(*slot);
  *slot = nullptr;
}

}  // namespace

MHD_Result HeadlessServer::Impl::on_request(MHD_Connection* c, std::string_view url, std::string_view method,
                                            const char* upload, std::size_t* upload_size, void** slot_ptr) {
  auto* slot = static_cast<RequestSlot*>(*slot_ptr);
  if (!slot) {
    // First call: the headers are in, the body is not.
    if (header(c, "Host") != host) return send_text(c, MHD_HTTP_FORBIDDEN, "forbidden host");
    // A missing Origin is accepted, since browsers leave it off ordinary page loads; one that is
    // present, even empty, must match.
    if (has_header(c, "Origin") && header(c, "Origin") != origin) {
      return send_text(c, MHD_HTTP_FORBIDDEN, "forbidden origin");
    }
    if (url.substr(0, kIpcPrefix.size()) == kIpcPrefix) {
      if (method != "POST") return send_text(c, MHD_HTTP_METHOD_NOT_ALLOWED, "use POST");
      // Checked before a slot exists, so no body is collected for a caller without the key.
      if (!same_secret(header(c, "X-Bridge-Key"), key)) return send_text(c, MHD_HTTP_FORBIDDEN, "forbidden");
      // This is only the early refusal: a chunked body announces no length, counts as 0 here and
      // is measured as it arrives.
      if (announced_length(c) > kMaxBody) return send_text(c, MHD_HTTP_CONTENT_TOO_LARGE, "request body too large");
      auto ex = std::make_shared<Exchange>();
      // "/ipc/plugin:dialog|open" gives the command "plugin:dialog|open".
      ex->command = std::string(url.substr(kIpcPrefix.size()));
      *slot_ptr = hand_to_c<RequestSlot>(std::move(ex));
      return MHD_YES;
    }
    if (method == "GET" || method == "HEAD") {
      *slot_ptr = hand_to_c<RequestSlot>();
      return serve_asset(c, url, method == "HEAD");
    }
    return send_text(c, MHD_HTTP_METHOD_NOT_ALLOWED, "method not allowed");
  }

  auto ex = slot->exchange;
  if (!ex) return MHD_YES;  // an asset already answered; MHD drains the rest
  if (*upload_size > 0) {
    // Once the limit is passed the flag stays set and later pieces are dropped but still marked as
    // consumed, so the upload can end and finish_bridge can answer it.
    if (!ex->too_large && ex->body.size() + *upload_size <= kMaxBody) {
      ex->body.append(upload, *upload_size);
    } else {
      ex->too_large = true;
      ex->body.clear();
    }
    *upload_size = 0;
    return MHD_YES;
  }
  return finish_bridge(c, ex);
}

// Runs at the end of the upload and again after a resume. `dispatched` lets only the first run
// call the handler; the second goes straight to the answer. A reply given before the handler
// returns needs no suspension and is sent in the first run.
MHD_Result HeadlessServer::Impl::finish_bridge(MHD_Connection* c, const std::shared_ptr<Exchange>& ex) {
  if (!ex->dispatched) {
    ex->dispatched = true;
    if (ex->too_large) return send_text(c, MHD_HTTP_CONTENT_TOO_LARGE, "request body too large");
    if (ex->command == "plugin:dialog|open" || ex->command == "plugin:dialog|save") {
      return send_json(c, MHD_HTTP_BAD_REQUEST, "\"dialogs are not available here\"");
    }
    std::string command = ex->command;
    std::string body = std::move(ex->body);
    // Called without ex->mu held, because the handler may reply at once on this thread and the
    // callback takes that lock. The callback shares ownership of the exchange, so a late reply
    // still finds it; only the first reply counts.
    handler(std::move(command), std::move(body), [ex](bool ok, std::string value) {
      std::lock_guard lock(ex->mu);
      if (ex->answered) return;
      ex->answered = true;
      ex->ok = ok;
      ex->answer = std::move(value);
      // Clearing the flag under the lock means that either this reply or stop() resumes the
      // connection, not both.
      if (ex->suspended) {
        ex->suspended = false;
        MHD_resume_connection(ex->connection);
      }
    });
    std::lock_guard lock(ex->mu);
    if (!ex->answered) {
      std::lock_guard wl(waiting_mu);
      // Once stop() has taken its list, a newly suspended request would
      // never be resumed: it is told the server is stopping instead.
      if (stopping) return send_text(c, MHD_HTTP_SERVICE_UNAVAILABLE, "the server is stopping");
      // Wait for the command without holding MHD's thread.
      ex->connection = c;
      // ex->mu stays held until the suspension is done, so a reply from another thread cannot
      // resume the connection before it is suspended.
      ex->suspended = true;
      waiting.push_back(ex);
      MHD_suspend_connection(c);
      return MHD_YES;
    }
  }
  {
    // waiting_mu is released before ex->mu is taken; holding it across would reverse the lock
    // order used above and could deadlock. A request that never waited has nothing to erase.
    std::lock_guard wl(waiting_mu);
    std::erase(waiting, ex);
  }
  std::lock_guard lock(ex->mu);
  if (ex->abandoned) return send_text(c, MHD_HTTP_SERVICE_UNAVAILABLE, "the server is stopping");
  if (!ex->answered) return MHD_YES;
  return send_json(c, ex->ok ? MHD_HTTP_OK : MHD_HTTP_BAD_REQUEST, ex->answer);
}

MHD_Result HeadlessServer::Impl::serve_asset(MHD_Connection* c, std::string_view url, bool head_only) {
  std::string_view path = url;
  if (path == "/" || path.empty()) path = "/index.html";
  // The lookup uses no leading slash: "/" ends up as "index.html" and "/js/app.js" as "js/app.js".
  // An empty path was replaced above, so there is a character to remove.
  path.remove_prefix(1);
  const Asset* asset = find_asset(assets, path);
  if (!asset) return send_text(c, MHD_HTTP_NOT_FOUND, "not found");
  std::string bytes = head_only ? std::string() : decompress_asset(*asset);
  if (!head_only && bytes.size() != asset->size) {
    return send_text(c, MHD_HTTP_INTERNAL_SERVER_ERROR, "damaged asset");
  }
  std::string mime(asset->mime);
  return send(c, MHD_HTTP_OK, bytes, mime.c_str(), &csp);
}

Result<std::unique_ptr<HeadlessServer>, std::string> HeadlessServer::start(const LaunchOptions& options,
                                                                          BridgeHandler handler, AssetTable assets) {
  // MHD gets a raw pointer to this object; moving the unique_ptr into the server later leaves its
  // address unchanged.
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->assets = assets;
  if (options.handover_fd >= 0) {
    auto [fd, key] = DV_TRY(read_handover(options.handover_fd));
    impl->listen_fd = fd;
    impl->key = std::move(key);
  } else {
    impl->listen_fd = DV_TRY(listen_on_loopback(options.port));
    impl->key = hex_encode(random_bytes(kKeyBytes));
  }
  auto port = loopback_port_of(impl->listen_fd);
  // No daemon owns the socket yet, so a failure from here until one runs has to close it.
  if (!port) {
    ::close(impl->listen_fd);
    return std::unexpected(port.error());
  }
  impl->host = "127.0.0.1:" + std::to_string(*port);
  impl->origin = "http://" + impl->host;
  impl->csp = content_security_policy(impl->origin);

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_ALLOW_SUSPEND_RESUME;
  impl->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &access_handler, impl.get(),  //
                                  MHD_OPTION_LISTEN_SOCKET, impl->listen_fd,                 //
                                  MHD_OPTION_NOTIFY_COMPLETED, &request_completed, nullptr,  //
                                  MHD_OPTION_CONNECTION_TIMEOUT, 300u,                       //
                                  MHD_OPTION_CONNECTION_LIMIT, 256u,                         //
                                  MHD_OPTION_END);
  if (!impl->daemon) {
    ::close(impl->listen_fd);
    return std::unexpected(std::string("the HTTP server could not start"));
  }
  auto server = std::make_unique<HeadlessServer>(StartKey{});
  server->impl_ = std::move(impl);
  server->port_ = *port;
  return server;
}

// `stopping` is set and the list copied in one locked step, so a request is either in the copy or
// sees the flag. The copy is needed because resumed requests erase themselves from `waiting`
// during the loop. A second call finds no daemon and returns.
void HeadlessServer::Impl::stop() {
  if (!daemon) return;
  // MHD may only stop once no connection is suspended.
  std::vector<std::shared_ptr<Exchange>> pending;
  {
    std::lock_guard wl(waiting_mu);
    stopping = true;
    pending = waiting;
  }
  for (const auto& ex : pending) {
    std::lock_guard lock(ex->mu);
    if (ex->suspended) {
      ex->suspended = false;
      // Makes the resumed finish_bridge answer 503. A reply that comes later finds `suspended`
      // cleared and leaves the connection alone.
      ex->abandoned = true;
      MHD_resume_connection(ex->connection);
    }
  }
  MHD_stop_daemon(daemon);
  daemon = nullptr;
}

HeadlessServer::HeadlessServer(StartKey) {}

HeadlessServer::~HeadlessServer() {
  if (impl_) impl_->stop();
}

// The key sits in the fragment, which a browser does not send with its requests; bridge calls have
// to carry it in X-Bridge-Key.
std::string HeadlessServer::url() const { return impl_->origin + "/#key=" + impl_->key; }

std::string HeadlessServer::origin() const { return impl_->origin; }

Result<std::vector<std::string>, std::string> HeadlessServer::hand_over() {
  // From here the daemon accepts no new connections, while the socket stays open and keeps its
  // port for the next image. MHD returns no socket if it was already quiesced; then the stored
  // number is used.
  MHD_socket fd = MHD_quiesce_daemon(impl_->daemon);
  if (fd == MHD_INVALID_SOCKET) fd = impl_->listen_fd;
  int p[2];
  if (::pipe(p) != 0) return std::unexpected("pipe: " + errno_text(errno));
  // The key goes through the pipe, and the returned arguments carry only the number of the pipe's
  // read end.
  std::string text = std::to_string(fd) + " " + impl_->key + "\n";
  // A pipe holds far more than these few bytes, so the write cannot block.
  ssize_t n = ::write(p[1], text.data(), text.size());
  ::close(p[1]);
  if (n != static_cast<ssize_t>(text.size())) {
    ::close(p[0]);
    return std::unexpected(std::string("could not write the handover"));
  }
  // Both survive the exec; nothing else does.
  ::fcntl(fd, F_SETFD, 0);
  ::fcntl(p[0], F_SETFD, 0);
  return std::vector<std::string>{"--headless", "--handover", std::to_string(p[0])};
}

}  // namespace dv::platform
