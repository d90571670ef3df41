/*
 * Runs posted tasks on a fixed set of threads that take them in posting order from one queue
 * guarded by mu_.
 */
#include "dv/desktop/task_pool.h"

#include <algorithm>

namespace dv::desktop {

TaskPool::TaskPool(std::size_t threads) {
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& w : workers_) w.join();
}

void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

// 2 hardware threads give 4, 12 give 12, and an unknown count, reported as 0, gives 4.
std::size_t TaskPool::default_size() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Tasks still queued at shutdown are run first; a worker ends once the queue is empty.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the lock released, so other workers and post can go on.
    task();
  }
}

}  // namespace dv::desktop
