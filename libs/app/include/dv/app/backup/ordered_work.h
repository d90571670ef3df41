#pragma once
// Work on a stream of pieces side by side, in order: the caller pushes the
// pieces one after another, a few threads transform them, and the results
// reach the sink in the order pushed, on the caller's thread. At most
// `window` pieces are pushed and not yet through the sink, which bounds the
// memory a stream of any length takes.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "dv/app/backup/backup_error.h"
#include "dv/core/codec.h"
#include "dv/core/result.h"

namespace dv::backup {

class OrderedWork {
 public:
  // Runs on a worker: piece `index` in, its result out.
  using Work = std::function<Result<Bytes, BackupError>(std::uint64_t index, Bytes piece)>;
  // Runs on the caller's thread, in order.
  using Sink = std::function<Result<void, BackupError>(std::uint64_t index, Bytes result)>;

  OrderedWork(unsigned threads, std::size_t window, Work work, Sink sink);
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;
  // Stops the workers; pieces not yet done are dropped.
  ~OrderedWork();

  // Hands on the next piece; may first pass earlier results to the sink.
  // The first failure (of a piece's work, in order, or of the sink) is
  // answered here or by finish, and ends the stream.
  Result<void, BackupError> push(Bytes piece);
  // Every pushed piece through the sink.
  Result<void, BackupError> finish();

 private:
  Result<void, BackupError> drain_one();
  void run();

  Work work_;
  Sink sink_;
  std::size_t window_;
  std::mutex mutex_;
  std::condition_variable wake_workers_, wake_caller_;
  std::deque<std::pair<std::uint64_t, Bytes>> todo_;
  std::map<std::uint64_t, Result<Bytes, BackupError>> done_;
  std::uint64_t pushed_ = 0, sunk_ = 0;
  bool stopping_ = false;
  std::optional<BackupError> failed_;
  std::vector<std::jthread> workers_;
};

}  // namespace dv::backup
