#pragma once
// How an analyzer is reached: a serial port, or a TCP port on which this
// computer listens for the analyzer to connect.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace dv::analyzers {

struct Serial {
  std::string port;  // device path
  std::uint32_t baud = 9600;
  std::uint8_t data_bits = 8;
  std::string parity = "none";
  std::uint8_t stop_bits = 1;
  bool operator==(const Serial&) const = default;
};

struct TcpListen {
  std::string bind = "0.0.0.0";
  std::uint16_t port = 5100;
  std::vector<std::string> allowed_peers;  // IP addresses of the instruments
  bool operator==(const TcpListen&) const = default;
};

using TransportConfig = std::variant<Serial, TcpListen>;

}  // namespace dv::analyzers
