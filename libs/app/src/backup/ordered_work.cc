/*
 * Runs work on pieces in several threads, yet hands the results to the sink in push order. push()
 * numbers and queues each piece, workers file results under that number, and push() and finish()
 * drain them on the calling thread. The counters and failed_ are read outside the mutex, so calls
 * to these two must not overlap.
 */
#include "dv/app/backup/ordered_work.h"

namespace dv::backup {

OrderedWork::OrderedWork(unsigned threads, std::size_t window, Work work, Sink sink)
    : work_(std::move(work)), sink_(std::move(sink)), window_(std::max<std::size_t>(window, 1)) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) workers_.emplace_back([this] { run(); });
}

OrderedWork::~OrderedWork() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_workers_.notify_all();
  workers_.clear();  // joins
}

void OrderedWork::run() {
  for (;;) {
    std::pair<std::uint64_t, Bytes> job;
    {
      std::unique_lock lock(mutex_);
      wake_workers_.wait(lock, [&] { return stopping_ || !todo_.empty(); });
      if (stopping_) return;
      job = std::move(todo_.front());
      todo_.pop_front();
    }
    auto result = work_(job.first, std::move(job.second));
    {
      std::lock_guard lock(mutex_);
      done_.emplace(job.first, std::move(result));
    }
    wake_caller_.notify_one();
  }
}

Result<void, BackupError> OrderedWork::drain_one() {
  Result<Bytes, BackupError> result;
  {
    std::unique_lock lock(mutex_);
    wake_caller_.wait(lock, [&] { return done_.contains(sunk_); });
    auto node = done_.extract(sunk_);
    result = std::move(node.mapped());
  }
  const std::uint64_t index = sunk_++;
  if (!result) return std::unexpected(result.error());
  return sink_(index, std::move(*result));
}

Result<void, BackupError> OrderedWork::push(Bytes piece) {
  if (failed_) return std::unexpected(*failed_);
  // With a window of 2, pieces 0 and 1 queue at once, but piece 2 waits until 0 is sunk, which
  // bounds the results held in done_.
  while (pushed_ - sunk_ >= window_) {
    if (auto r = drain_one(); !r) {
      failed_ = r.error();
      return r;
    }
  }
  {
    std::lock_guard lock(mutex_);
    todo_.emplace_back(pushed_++, std::move(piece));
  }
  wake_workers_.notify_one();
  return {};
}

Result<void, BackupError> OrderedWork::finish() {
  if (failed_) return std::unexpected(*failed_);
  while (sunk_ < pushed_) {
    if (auto r = drain_one(); !r) {
      failed_ = r.error();
      return r;
    }
  }
  return {};
}

}  // namespace dv::backup
