#pragma once
// The worker threads that run command tasks. Tasks are detached: nothing
// waits for one and nothing cancels it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dv::desktop {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads);
  // Finishes the queued tasks, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

  // One thread per core, at least four: tasks mostly wait on the database.
  static std::size_t default_size();

 private:
  void work();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace dv::desktop
