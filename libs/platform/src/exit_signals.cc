#include "dv/platform/exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace dv::platform {
namespace {

// Written by the handler only; set before the handlers are installed.
int g_write_end = -1;

extern "C" void on_exit_signal(int) {
  // Async-signal-safe: one write, errno put back. A full pipe already says
  // that an exit is waiting.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_write_end, &byte, 1);
  errno = saved;
}

int install() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g_write_end = ends[1];
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return ends[0];
}

}  // namespace

int catch_exit_signals() {
  static std::once_flag once;
  static int read_end = -1;
  std::call_once(once, [] { read_end = install(); });
  return read_end;
}

bool take_exit_signals(int fd) {
  bool any = false;
  char buf[64];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace dv::platform
