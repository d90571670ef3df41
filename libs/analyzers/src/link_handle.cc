/*
 * Owns a link's worker thread and its flags; stopping raises the shared flag and then waits for
 * the thread.
 */
#include "dv/analyzers/link.h"

namespace dv::analyzers {

LinkHandle& LinkHandle::operator=(LinkHandle&& other) noexcept {
  if (this != &other) {
    // Assigning over a thread that is still joinable would end the program.
    stop_and_join();
    stop_ = std::move(other.stop_);
    ended_ = std::move(other.ended_);
    worker_ = std::move(other.worker_);
  }
  return *this;
}

void LinkHandle::request_stop() {
  if (stop_) stop_->store(true);
}

void LinkHandle::stop_and_join() {
  request_stop();
  if (!worker_.joinable()) return;
  // A thread cannot join itself, so a worker that stops its own link is detached.
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

bool LinkHandle::running() const { return worker_.joinable() && ended_ && !ended_->load(); }

}  // namespace dv::analyzers
