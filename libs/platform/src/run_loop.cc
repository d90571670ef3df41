#include "dv/platform/run_loop.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace dv::platform {
namespace {

sigset_t exit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void RunLoop::block_exit_signals() {
  sigset_t set = exit_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

RunLoop::End RunLoop::run() {
  // The signal thread lives until the process ends; it only ever touches
  // this loop, which main keeps until then.
  std::thread([this] {
    sigset_t set = exit_signals();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    request_quit();
  }).detach();
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return ended_; });
  return why_;
}

void RunLoop::request_restart() { end(End::Restart); }

void RunLoop::request_quit() { end(End::Quit); }

void RunLoop::request_exit(int exit_code) {
  {
    std::lock_guard lock(mu_);
    if (!ended_) exit_code_ = exit_code;
  }
  end(End::Quit);
}

int RunLoop::exit_code() const {
  std::lock_guard lock(mu_);
  return exit_code_;
}

void RunLoop::end(End why) {
  std::lock_guard lock(mu_);
  if (ended_) return;
  ended_ = true;
  why_ = why;
  cv_.notify_all();
}

}  // namespace dv::platform
