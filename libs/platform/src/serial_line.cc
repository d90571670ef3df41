/*
 * Puts a serial line into raw mode with the wanted speed and framing, and checks that the driver
 * took it. configure_line reads the current settings, derives the new ones with line_settings,
 * writes them, flushes and reads them back for same_line to compare. All device access goes
 * through LineDriver, whose errno values become text here.
 */
#include "serial_line.h"

#include <sys/ioctl.h>

#include <cerrno>

#include "os_error_text.h"

namespace dv::platform {
namespace {

// The B-constant of a standard speed, or BOTHER.
tcflag_t speed_code(std::uint32_t baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    // A speed such as 250000 has no constant; the number itself then travels in c_ispeed and
    // c_ospeed.
    default: return BOTHER;
  }
}

// The bits that must come back as written; a difference in other control bits is tolerated.
constexpr tcflag_t kCflagChecked = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | CREAD | CLOCAL;

bool same_line(const termios2& want, const termios2& got) {
  if ((want.c_cflag & kCflagChecked) != (got.c_cflag & kCflagChecked)) return false;
  if ((want.c_iflag & (INPCK | IXON | IXOFF)) != (got.c_iflag & (INPCK | IXON | IXOFF))) return false;
  // With BOTHER the flag bits say nothing of the rate, so the numbers must match exactly. A
  // standard speed is already covered by CBAUD above.
  if ((want.c_cflag & CBAUD) == BOTHER && want.c_ospeed != got.c_ospeed) return false;
  return true;
}

}  // namespace

termios2 line_settings(const termios2& current, const SerialSettings& s) {
  // Starting from the current settings keeps the bits and control characters not touched below.
  termios2 t = current;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK | IGNPAR);
  // Parity errors are checked only when the line has parity; otherwise ignored.
  t.c_iflag |= s.parity == Parity::none ? IGNPAR : INPCK;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Clears every field before it is set, since OR alone would mix old and new values: CS7 over an
  // old CS8 would stay CS8. The shifted CBAUD is the input speed, where zero means the same as the
  // output.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  // Any count other than 7 gives 8 data bits.
  t.c_cflag |= CREAD | CLOCAL | (s.data_bits == 7 ? CS7 : CS8);
  // Odd parity needs both PARENB and PARODD; PARENB alone means even.
  if (s.parity != Parity::none) t.c_cflag |= PARENB;
  if (s.parity == Parity::odd) t.c_cflag |= PARODD;
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  const tcflag_t speed = speed_code(s.baud);
  t.c_cflag |= speed;  // the input speed follows the output speed
  t.c_ispeed = t.c_ospeed = s.baud;
  // With both at zero a read returns at once with whatever has arrived, so waiting is left to the
  // caller's poll.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

std::optional<std::string> configure_line(LineDriver& driver, const SerialSettings& s) {
  termios2 current{};
  if (int err = driver.get(current)) return os_error_text(err);
  const termios2 want = line_settings(current, s);
  if (int err = driver.set(want)) return os_error_text(err);
  // Drops bytes received or queued under the old settings.
  if (int err = driver.flush()) return os_error_text(err);
  termios2 got{};
  if (int err = driver.get(got)) return os_error_text(err);
  // A driver can accept the call and still not take every setting, which only reading back
  // reveals.
  if (!same_line(want, got)) return "Settings did not apply correctly";
  return std::nullopt;
}

int TtyLineDriver::get(termios2& t) { return ::ioctl(fd_, TCGETS2, &t) == 0 ? 0 : errno; }
int TtyLineDriver::set(const termios2& t) { return ::ioctl(fd_, TCSETS2, &t) == 0 ? 0 : errno; }
int TtyLineDriver::flush() { return ::ioctl(fd_, TCFLSH, TCIOFLUSH) == 0 ? 0 : errno; }

}  // namespace dv::platform
