#pragma once
// One TCP connection to a port of this machine, as an instrument opens it to
// the program's listener: bytes out, bytes back until a frame's end.
#include <cstdint>
#include <string>
#include <string_view>

namespace dv::bench {

class LoopbackLink {
 public:
  // A reply that takes longer than `timeout_s` counts as none.
  LoopbackLink(std::uint16_t port, int timeout_s);
  ~LoopbackLink();
  LoopbackLink(const LoopbackLink&) = delete;
  LoopbackLink& operator=(const LoopbackLink&) = delete;

  bool connected() const { return connected_; }
  bool send_all(std::string_view bytes);
  // What came until it held `end`; empty when the connection ended first.
  std::string read_until(std::string_view end);
  // One byte; '\0' when the connection ended.
  char read_byte();

 private:
  int fd_;
  bool connected_ = false;
};

// A loopback port free a moment ago (bound, read and closed), for a
// listener the program is about to open.
std::uint16_t free_loopback_port();

}  // namespace dv::bench
