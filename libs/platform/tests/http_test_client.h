/*
 * Sends one HTTP request over a fresh loopback connection and splits the raw answer into status,
 * headers and body. Callers describe the request with request() or use ipc_call for a bridge
 * command; both lead to http_send. It throws no error for a failed connection or an answer without
 * a complete head, but returns a response whose status is still 0. The body is kept as received,
 * with no transfer decoding.
 */
#pragma once
// A minimal HTTP/1.1 client for tests: one request per connection to
// 127.0.0.1, read until the server closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dv::testing {

struct HttpResponse {
  int status = 0;  // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;  // Host is added unless given
  std::string body;
};

inline HttpRequest request(std::string method, std::string target,
                           std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

inline std::string lower(std::string s) {
  // Changes ASCII letters alone and so does not depend on the locale.
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

inline HttpResponse http_send(std::uint16_t port, const HttpRequest& req, int timeout_s = 60) {
  HttpResponse out;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return out;
  // The limit holds for each single receive, not for the whole exchange, so a slow but steady
  // answer may take longer.
  timeval tv{timeout_s, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return out;
  }
  std::string text = req.method + " " + req.target + " HTTP/1.1\r\n";
  bool has_host = false, has_length = false;
  for (const auto& [k, v] : req.headers) {
    // A Host or Content-Length given by the caller is sent as it stands and suppresses the
    // automatic one, which lets tests send wrong values.
    has_host = has_host || lower(k) == "host";
    has_length = has_length || lower(k) == "content-length";
  }
  if (!has_host) text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [k, v] : req.headers) text += k + ": " + v + "\r\n";
  // A POST with an empty body still announces length 0, so the server need not guess whether a
  // body follows.
  if (!has_length && (req.method == "POST" || !req.body.empty())) text += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  text += req.body;
  std::size_t sent = 0;
  while (sent < text.size()) {
    // The call may take just part of the text, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the server into an error return, where SIGPIPE would end the test process.
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    // Stops sending but goes on to read, since a server may answer and close before it has taken
    // the whole body.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is the server's close, a negative value an error or the timeout; what came before is
    // still parsed.
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto head_end = raw.find("\r\n\r\n");
  // Twelve characters are the length of "HTTP/1.1 200"; the code starts at offset 9, after the
  // version and a space.
  if (raw.size() < 12 || head_end == std::string::npos) return out;
  out.status = std::stoi(raw.substr(9, 3));
  std::size_t pos = raw.find("\r\n") + 2;
  while (pos < head_end) {
    // This search always succeeds, because head_end is itself a line end. After the last header
    // pos becomes head_end + 2 and the loop stops.
    auto eol = raw.find("\r\n", pos);
    auto line = raw.substr(pos, eol - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // When a header comes twice, the later value replaces the earlier.
      out.headers[lower(line.substr(0, colon))] = value;
    }
    pos = eol + 2;
  }
  out.body = raw.substr(head_end + 4);
  return out;
}

// POST /ipc/<command> with the key.
inline HttpResponse ipc_call(std::uint16_t port, const std::string& key, const std::string& command,
                             const std::string& args_json) {
  HttpRequest req;
  req.method = "POST";
  // The command is put in unchanged, so a caller must percent-encode what a target cannot hold, as
  // in a%20b.
  req.target = "/ipc/" + command;
  req.headers = {{"X-Bridge-Key", key}, {"Content-Type", "application/json"}};
  req.body = args_json;
  return http_send(port, req);
}

}  // namespace dv::testing
