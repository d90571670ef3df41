#pragma once
// The terminal settings of a serial line, written through the kernel's
// termios2 interface so that speeds without a B-constant work too (BOTHER).
// The driver is an interface so that tests can stand in for a device.
#include <asm/termbits.h>

#include <optional>
#include <string>

#include "dv/platform/serial_port.h"

namespace dv::platform {

class LineDriver {
 public:
  virtual ~LineDriver() = default;
  // Each answers 0 or an errno value.
  virtual int get(termios2& t) = 0;
  virtual int set(const termios2& t) = 0;
  virtual int flush() = 0;
};

// The settings the line should have, from what it has now: raw, receiver on,
// modem lines ignored, no flow control, parity checked only when parity is on.
termios2 line_settings(const termios2& current, const SerialSettings& s);

// Writes the settings, flushes both directions and reads them back. Answers
// the text of a failure, or nothing.
std::optional<std::string> configure_line(LineDriver& driver, const SerialSettings& s);

// A driver over an open terminal.
class TtyLineDriver final : public LineDriver {
 public:
  explicit TtyLineDriver(int fd) : fd_(fd) {}
  int get(termios2& t) override;
  int set(const termios2& t) override;
  int flush() override;

 private:
  int fd_;
};

}  // namespace dv::platform
