#pragma once
// A serial line opened for one analyzer: exclusive, raw, no flow control.
// Errors are the texts the user sees after "Could not open connection: ".
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dv/core/result.h"

namespace dv::platform {

enum class Parity { none, odd, even };

struct SerialSettings {
  std::string path;
  std::uint32_t baud = 9600;
  int data_bits = 8;  // 7 or 8
  Parity parity = Parity::none;
  int stop_bits = 1;  // 1 or 2
};

// What one read brought.
struct ReadTimedOut {};
struct ReadEnded {};  // end of input
struct ReadFailed {
  std::string text;
};
using ReadOutcome = std::variant<std::string, ReadTimedOut, ReadEnded, ReadFailed>;

class SerialPort {
 public:
  // Opens without becoming the controlling terminal and closed on exec, marks
  // the line exclusive, takes a non-blocking exclusive lock ("Unable to
  // acquire exclusive lock on serial port"), sets the line raw with the
  // receiver on and modem lines ignored, flushes both directions and reads
  // the settings back ("Settings did not apply correctly"). Any other failure
  // is the system's text. A failed open closes the device again.
  static Result<SerialPort, std::string> open(const SerialSettings& settings);

  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&&) = delete;
  SerialPort(const SerialPort&) = delete;
  ~SerialPort();

  // Up to max_bytes, waiting at most timeout_ms. A hang-up or a vanished
  // device (an unplugged adapter) fails with "Broken pipe".
  ReadOutcome read(std::size_t max_bytes, int timeout_ms);
  // Writes everything, then waits until it has left the port; each wait is
  // bounded (300 ms) so that a stuck line cannot hold the link.
  Result<void, std::string> write_all(std::string_view bytes);

 private:
  explicit SerialPort(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace dv::platform
