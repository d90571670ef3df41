#pragma once
// Folding the write-ahead log back into the database file, beside the lab.
//
// The live connection never does it itself (stop_auto_checkpoints): the
// engine's automatic checkpoint runs inside the first commit after a long
// read let go, copying the whole grown log and syncing the file under the
// database lock, so a payment would wait for a dashboard's log. Instead this
// thread, on a connection of its own and outside the database lock, looks at
// the log a few times a second:
//   - when it has grown past a few MB, or nothing was written for a moment,
//     a passive checkpoint copies into the file what no reader still needs
//     (it waits for nobody);
//   - once every frame is in the file, the log is cut to nothing, unless a
//     writer or reader is there at that instant (it gives up at once).
// So within a tick of the last old snapshot ending, the log is folded back
// and truncated. Every checkpoint holds the file's checkpoint lock.
// Durability is the engine's: the checkpoint syncs the log before it copies
// and the file after (synchronous FULL), and commits still sync the log.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/database.h"

namespace dv::storage {

// Turns the engine's automatic checkpoint of this connection off.
Result<void, StoreError> stop_auto_checkpoints(db::Connection& conn);

class Checkpointer {
 public:
  struct Options {
    std::chrono::milliseconds tick{500};
    // A log this large is folded back even while writes go on (about as
    // often as the engine's own 1000-page checkpoint would).
    std::uint64_t grown_bytes = 4u << 20;
    // No write for this long: the lab is quiet.
    std::chrono::milliseconds quiet{1000};
  };

  Checkpointer() = default;
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  ~Checkpointer();

  // Opens its connection to the database and starts its thread; a second
  // start while running is refused.
  Result<void, StoreError> start(const std::filesystem::path& database, DatabaseKey key, Options options);
  Result<void, StoreError> start(const std::filesystem::path& database, DatabaseKey key) {
    return start(database, key, Options{});
  }
  // Ends the thread (waits for a checkpoint under way) and closes its
  // connection. Also when the Checkpointer goes.
  void stop();

  // What it has seen since it started: the largest log (bytes) and how
  // many times it cut the log to nothing.
  std::uint64_t largest_log() const;
  std::uint64_t truncations() const;

 private:
  void run(db::Connection conn, std::filesystem::path log, Options options);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;           // guarded by mutex_
  std::uint64_t largest_log_ = 0;   // guarded by mutex_
  std::uint64_t truncations_ = 0;   // guarded by mutex_
  std::thread thread_;
};

}  // namespace dv::storage
