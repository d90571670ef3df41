/*
 * Runs a real HeadlessServer on the loopback interface and talks to it over HTTP. The fixture
 * starts it with a fake bridge and a one-page asset table, then takes the key out of the server's
 * URL. Requests to /ipc/ travel through the server to the bridge handler, whose reply becomes the
 * HTTP status and body. The recorded bridge calls show which requests got that far, so a refusal
 * is checked by its status and by the absence of a call.
 */
#include "dv/platform/headless_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "http_test_client.h"

namespace dv::platform {
namespace {

using dv::testing::http_send;
using dv::testing::HttpRequest;
using dv::testing::ipc_call;
using dv::testing::request;

// Records every bridge call; answers "echo" at once with its arguments, "fail"
// with a rejection, "later" from another thread, and leaves "never" pending.
struct FakeBridge {
  // Guards calls, which the handler fills on a server thread while the test thread may be reading
  // it.
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> calls;

  BridgeHandler handler() {
    // The handler keeps a plain pointer to this object, so the bridge must outlive the server that
    // holds the handler.
    return [this](std::string command, std::string args, BridgeReply reply) {
      {
        std::lock_guard lock(mu);
        // Recorded before any reply is given, so a client that has its answer can rely on the call
        // being counted.
        calls.emplace_back(command, args);
      }
      if (command == "fail") {
        reply(false, R"({"code":"validation","message":"no"})");
      } else if (command == "later") {
        // The thread takes its own copy of reply, because the handler has long returned when the
        // 50 ms are over.
        std::thread([reply] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          reply(true, "\"late\"");
        }).detach();
      } else if (command != "never") {
        // Empty arguments would not be a JSON value, so null is sent in their place.
        reply(true, args.empty() ? "null" : args);
      }
    };
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return calls.size();
  }
};

// A page of the server's own: the program hands it its built front end.
AssetTable test_page() {
  // Static storage keeps the page, its packed bytes and the table alive to the end of the run,
  // whether or not the table type copies them.
  static const std::string html = "<!doctype html><title>t</title><div id=\"root\"></div>";
  static const std::vector<std::uint8_t> packed = [] {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(html.size()));
    // Goes in as the room available and comes back as the bytes written, to which the buffer is
    // then cut.
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, html.size(),
                               reinterpret_cast<const std::uint8_t*>(html.data()), &size, out.data())) {
      std::abort();
    }
    out.resize(size);
    return out;
  }();
  // The entry carries the packed bytes together with the length of the page before packing.
  static const Asset table[] = {{"index.html", "text/html; charset=utf-8", packed, html.size()}};
  return table;
}

class HeadlessServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = HeadlessServer::start(LaunchOptions{.headless = true}, bridge_.handler(), test_page());
    ASSERT_TRUE(s) << s.error();
    server_ = std::move(*s);
    std::smatch m;
    std::string url = server_->url();
    // The key is 32 hex digits after the #, a part of the URL that browsers do not send with a
    // request.
    ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/#key=([0-9a-f]{32}))"))) << url;
    EXPECT_EQ(std::stoi(m[1]), server_->port());
    key_ = m[2];
  }
  // Declared before server_ so that it is destroyed after it; a server still shutting down can
  // then call the handler.
  FakeBridge bridge_;
  std::unique_ptr<HeadlessServer> server_;
  std::string key_;
};

TEST_F(HeadlessServerTest, ServesThePageWithItsPolicyButNeverTheKey) {
  auto r = http_send(server_->port(), HttpRequest{});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<div id=\"root\">"), std::string::npos);
  // The page is handed out without any key, so its body must not give the key away.
  EXPECT_EQ(r.body.find(key_), std::string::npos);
  EXPECT_EQ(r.headers["content-security-policy"],
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "font-src 'self' data:; connect-src ipc: " +
                server_->origin() +
                "; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'");
  EXPECT_EQ(http_send(server_->port(), request("GET", "/index.html")).status, 200);
  EXPECT_EQ(http_send(server_->port(), request("GET", "/assets/missing.js")).status, 404);
  EXPECT_EQ(http_send(server_->port(), request("DELETE", "/")).status, 405);
}

TEST_F(HeadlessServerTest, TheBridgeAnswersWithTheCommandsValueOrRejection) {
  auto ok = ipc_call(server_->port(), key_, "echo", R"({"token":"t","a":1})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers["content-type"], "application/json");
  EXPECT_EQ(ok.body, R"({"token":"t","a":1})");
  auto bad = ipc_call(server_->port(), key_, "fail", "{}");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"code":"validation","message":"no"})");
  auto late = ipc_call(server_->port(), key_, "later", "{}");
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.body, "\"late\"");
  // Names arrive percent-decoded.
  ipc_call(server_->port(), key_, "a%20b", "{}");
  std::lock_guard lock(bridge_.mu);
  // The calls so far are echo, fail, later and the encoded name, so index 3 is the last one.
  ASSERT_EQ(bridge_.calls.size(), 4u);
  EXPECT_EQ(bridge_.calls[3].first, "a b");
}

TEST_F(HeadlessServerTest, RequestsWithoutTheKeyOrFromElsewhereRunNothing) {
  auto port = server_->port();
  std::string wrong_key = key_;
  // Changes one digit and keeps length and alphabet, so the key is wrong by its value alone.
  wrong_key[0] = wrong_key[0] == 'a' ? 'b' : 'a';
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const std::string own = server_->origin();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  // The keys of 31 and 33 digits show that neither a prefix nor a longer text passes. Origin and
  // Host are compared as written: localhost is refused although it usually leads to the same
  // server, and so is a Host without the port. A request with no Origin header passes, as the last
  // case shows.
  const Case cases[] = {
      {{}, 403},
      {{{"X-Bridge-Key", wrong_key}}, 403},
      {{{"X-Bridge-Key", key_.substr(0, 31)}}, 403},
      {{{"X-Bridge-Key", key_ + "0"}}, 403},
      {{{"X-Bridge-Key", key_}, {"Origin", "http://evil.example"}}, 403},
      {{{"X-Bridge-Key", key_}, {"Origin", "null"}}, 403},
      {{{"X-Bridge-Key", key_}, {"Origin", "http://localhost:" + std::to_string(port)}}, 403},
      {{{"X-Bridge-Key", key_}, {"Host", "evil.example"}}, 403},
      {{{"X-Bridge-Key", key_}, {"Host", "localhost:" + std::to_string(port)}}, 403},
      {{{"X-Bridge-Key", key_}, {"Host", "127.0.0.1"}}, 403},
      {{{"X-Bridge-Key", key_}, {"Origin", own}}, 200},
      {{{"X-Bridge-Key", key_}, {"Host", host}}, 200},
  };
  std::size_t allowed = 0;
  for (const auto& c : cases) {
    auto req = request("POST", "/ipc/echo", c.headers, "{}");
    EXPECT_EQ(http_send(port, req).status, c.status);
    if (c.status == 200) ++allowed;
  }
  // Two of the cases expect 200, so the bridge must have seen two calls; a refused request that
  // still ran its command would raise the count.
  EXPECT_EQ(bridge_.count(), allowed);
  // The Host check covers the page as well, which needs no key.
  EXPECT_EQ(http_send(port, request("GET", "/", {{"Host", "evil.example:80"}})).status, 403);
  // The right key does not help a wrong method: commands are run by POST.
  EXPECT_EQ(http_send(port, request("GET", "/ipc/echo", {{"X-Bridge-Key", key_}})).status, 405);
}

TEST_F(HeadlessServerTest, LargeBodiesArriveWholeAndOversizedOnesAreRefused) {
  // 16 MiB of x between two quotes make a JSON string of 16777218 bytes, far more than one receive
  // call delivers, so the server has to join many pieces.
  std::string big = "\"" + std::string(16u << 20, 'x') + "\"";
  auto r = ipc_call(server_->port(), key_, "echo", big);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), big.size());
  EXPECT_EQ(r.body, big);
  // Refused from its announced length, before the body is read.
  auto huge = request("POST", "/ipc/echo",
                      {{"X-Bridge-Key", key_}, {"Content-Length", std::to_string(HeadlessServer::kMaxBody + 1)}});
  // The request announces one byte too many but sends no body. A server that waited for it would
  // hold the client until its receive timeout, and the status would stay 0.
  EXPECT_EQ(http_send(server_->port(), huge).status, 413);
  EXPECT_EQ(bridge_.count(), 1u);
}

TEST_F(HeadlessServerTest, FileDialogsAreNotAvailable) {
  // The second name decodes to plugin:dialog|save, so the refusal must look at the decoded name
  // and not at the raw target.
  for (std::string name : {"plugin:dialog|open", "plugin%3Adialog%7Csave"}) {
    auto r = ipc_call(server_->port(), key_, name, R"({"options":{}})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "\"dialogs are not available here\"");
  }
  EXPECT_EQ(bridge_.count(), 0u);
}

TEST_F(HeadlessServerTest, StopsWhileACommandIsStillRunning) {
  // Port and key are copied into the thread, because server_ is reset while it runs.
  std::thread client([port = server_->port(), key = key_] {
    auto r = ipc_call(port, key, "never", "{}");
    EXPECT_NE(r.status, 200);
  });
  // Waits up to 200 times 5 ms, one second, for the command to reach the bridge; otherwise the
  // server might stop before there is a running command to test.
  for (int i = 0; i < 200 && bridge_.count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Destruction has to finish although the reply for "never" will not come, and it must also end
  // the client's wait so that the join returns.
  server_.reset();
  client.join();
}

TEST_F(HeadlessServerTest, AHandoverKeepsThePortAndTheKey) {
  // The result is a command line for a successor: two flags and the number of an open descriptor.
  // This test starts the successor in the same process, so the number can be used directly.
  auto args = server_->hand_over();
  ASSERT_TRUE(args) << args.error();
  ASSERT_EQ(args->size(), 3u);
  EXPECT_EQ((*args)[0], "--headless");
  EXPECT_EQ((*args)[1], "--handover");
  // Declared before next, so it outlives the server that calls it.
  FakeBridge second;
  auto next = HeadlessServer::start(LaunchOptions{.headless = true, .handover_fd = std::stoi((*args)[2])},
                                    second.handler(), test_page());
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ((*next)->url(), server_->url());
  // With the first server gone, the answer below can only come from the second, and the old key
  // must still open it.
  server_.reset();
  auto r = ipc_call((*next)->port(), key_, "echo", "[1]");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(second.count(), 1u);
}

}  // namespace
}  // namespace dv::platform
