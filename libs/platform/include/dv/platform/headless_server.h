#pragma once
// The headless shell: the built-in page and the command bridge served over
// HTTP on 127.0.0.1 only, for browsers, black-box tests and computers
// without a desktop session.
//
//   GET  /…              the built-in assets, with the content-security policy
//   POST /ipc/<command>  the JSON argument object as the body, the per-launch
//                        key in X-Bridge-Key; 200 with the command's value, 400
//                        with the rejection value, 403 without the right key
//
// A request whose Host is not 127.0.0.1:PORT, or whose Origin is present and
// not http://127.0.0.1:PORT, is refused with 403 (a defence against other
// web pages and DNS rebinding). The key is never served; the page takes it
// from the fragment of the printed URL.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dv/core/result.h"
#include "dv/platform/assets.h"
#include "dv/platform/bridge.h"
#include "dv/platform/launch_options.h"

namespace dv::platform {

class HeadlessServer {
  // Only start() can name this, so only start() makes a server.
  struct StartKey {
    explicit StartKey() = default;
  };

 public:
  // Bodies up to this size are accepted; larger ones get 413.
  static constexpr std::size_t kMaxBody = 64u << 20;

  // Listens on 127.0.0.1:options.port (0: a free port) with a new key, or,
  // after a restart, on the socket and with the key handed over; serves the
  // files of `assets` and the bridge.
  static Result<std::unique_ptr<HeadlessServer>, std::string> start(const LaunchOptions& options,
                                                                    BridgeHandler handler, AssetTable assets);
  explicit HeadlessServer(StartKey);
  ~HeadlessServer();
  HeadlessServer(const HeadlessServer&) = delete;
  HeadlessServer& operator=(const HeadlessServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT/#key=KEY": what the user opens.
  std::string url() const;
  // "http://127.0.0.1:PORT"
  std::string origin() const;

  // Stops taking connections and readies the listening socket and the key for
  // the next program image; answers the arguments that resume them there.
  Result<std::vector<std::string>, std::string> hand_over();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace dv::platform
