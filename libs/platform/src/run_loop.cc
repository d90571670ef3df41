/*
 * Blocks one thread in run until a restart, a quit or an exit signal is requested. Requests from
 * other threads set the end state under the mutex and then write to an eventfd, which wakes the
 * poll. The first request decides how the loop ends, and later ones change nothing.
 */
#include "dv/platform/run_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "dv/platform/exit_signals.h"

namespace dv::platform {

RunLoop::RunLoop() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RunLoop::~RunLoop() {
  if (wake_ >= 0) ::close(wake_);
}

RunLoop::End RunLoop::run() {
  const int signals = catch_exit_signals();
  for (;;) {
    {
      std::lock_guard lock(mu_);
      // Checked before polling, so a request made before run was called ends it at once.
      if (ended_) return why_;
    }
    pollfd fds[2] = {{wake_, POLLIN, 0}, {signals, POLLIN, 0}};
    // A negative descriptor is skipped by poll: without a pipe only
    // requests end the loop; without an eventfd, a short timeout notices
    // them.
    const int n = ::poll(fds, 2, wake_ >= 0 ? -1 : 100);
    if (n < 0 && errno != EINTR) return End::Quit;
    // This only records the end; the next turn of the loop returns it.
    if (fds[1].revents != 0 && take_exit_signals(signals)) request_quit();
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      // Reading resets the counter, without which poll would keep reporting it ready.
      [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
    }
  }
}

void RunLoop::request_restart() { end(End::Restart); }

void RunLoop::request_quit() { end(End::Quit); }

void RunLoop::request_exit(int exit_code) {
  {
    std::lock_guard lock(mu_);
    // After a restart request, for example, a later exit code is dropped.
    if (!ended_) exit_code_ = exit_code;
  }
  end(End::Quit);
}

int RunLoop::exit_code() const {
  std::lock_guard lock(mu_);
  return exit_code_;
}

void RunLoop::end(End why) {
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
    why_ = why;
  }
  // ended_ is already set here, so the woken loop is sure to see it.
  if (wake_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
  }
}

}  // namespace dv::platform
