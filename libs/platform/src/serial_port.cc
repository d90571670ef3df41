/*
 * Opens a serial device for exclusive use and moves bytes over it with bounded waits. The
 * descriptor is non-blocking, so read and write_all wait in poll rather than in the transfer
 * itself. Open must claim the device before it configures the line, so that a port in use by
 * another holder of the lock keeps its settings. SerialPort owns the descriptor, and -1 marks one
 * that was moved from.
 */
#include "dv/platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "os_error_text.h"
#include "serial_line.h"

namespace dv::platform {
namespace {

// Used twice in write_all: for each wait for room, and for the final wait until the output queue
// is empty.
constexpr int kWriteWaitMs = 300;
const std::string kBrokenPipe = "Broken pipe";

// A hang-up, an error condition or a vanished device all mean the line is gone.
bool is_hang_up_errno(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE; }

}  // namespace

Result<SerialPort, std::string> SerialPort::open(const SerialSettings& settings) {
  // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps open
  // from waiting for a carrier.
  const int raw = ::open(settings.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) return std::unexpected(os_error_text(errno));
  SerialPort port(raw);  // closes the device again on every failure below
  // Refuses later opens by ordinary processes; the lock below catches one that already has the
  // device open and locked.
  if (::ioctl(raw, TIOCEXCL) != 0) return std::unexpected(os_error_text(errno));
  if (::flock(raw, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::unexpected(std::string("Unable to acquire exclusive lock on serial port"));
    return std::unexpected(os_error_text(errno));
  }
  TtyLineDriver driver(raw);
  if (auto failed = configure_line(driver, settings)) return std::unexpected(std::move(*failed));
  return port;
}

// The source is left at -1, so only one of the two destructors closes the device.
SerialPort::SerialPort(SerialPort&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SerialPort::~SerialPort() {
  if (fd_ >= 0) ::close(fd_);
}

// max_bytes must be above zero, since a read of no bytes would look like the end of the stream.
ReadOutcome SerialPort::read(std::size_t max_bytes, int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  // A signal counts as a timeout, so the caller may simply read again.
  if (ready < 0) return errno == EINTR ? ReadOutcome{ReadTimedOut{}} : ReadOutcome{ReadFailed{os_error_text(errno)}};
  if (ready == 0) return ReadTimedOut{};
  // Tested only when there is no input, so bytes that came in before a hang-up are still
  // delivered.
  if ((p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return ReadFailed{kBrokenPipe};
  std::string data(max_bytes, '\0');
  const ssize_t n = ::read(fd_, data.data(), data.size());
  if (n > 0) {
    data.resize(static_cast<std::size_t>(n));
    return data;
  }
  if (n == 0) {
    // Ready yet empty: a hang-up shows this way on some drivers.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return ReadFailed{kBrokenPipe};
    return ReadEnded{};
  }
  // poll said ready but nothing was there; that is no failure.
  if (errno == EAGAIN || errno == EINTR) return ReadTimedOut{};
  if (is_hang_up_errno(errno)) return ReadFailed{kBrokenPipe};
  return ReadFailed{os_error_text(errno)};
}

Result<void, std::string> SerialPort::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      // A write may take only part: of 10 bytes with 4 taken, the next turn offers the other 6.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      return std::unexpected(is_hang_up_errno(errno) ? kBrokenPipe : os_error_text(errno));
    }
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kWriteWaitMs);
    // The limit applies to one wait without any room, so a long text that keeps moving may take
    // longer than 300 ms in all.
    if (ready == 0) return std::unexpected(os_error_text(ETIMEDOUT));
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return std::unexpected(kBrokenPipe);
  }
  // Wait until the bytes have left, but no longer than the write timeout:
  // tcdrain could wait forever on a stuck line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteWaitMs);
  for (;;) {
    int queued = 0;
    // TIOCOUTQ reports the bytes still waiting in the output queue.
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return std::unexpected(std::string("flush failed"));
    if (queued == 0) return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(std::string("timeout for retrying flush reached"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace dv::platform
