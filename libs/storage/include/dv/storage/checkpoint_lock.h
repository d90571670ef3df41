#pragma once
// Checkpoints (folding the write-ahead log back into the database file) are
// the only writes to a database file's pages while the program runs; commits
// go to the log. One lock per file, in this process: every checkpoint takes
// it, so they run one at a time, and a check that reads a reported page
// again holds it, so that it never reads a page a checkpoint is writing.
//
// Whoever holds the database lock only tries this one (try_hold_checkpoints)
// or knows that nobody holding it waits for the database lock; whoever holds
// this one never waits for the database lock. So neither waits on the other
// in a circle, and no command waits behind a long checkpoint.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dv/storage/sqlite.h"

namespace dv::storage {

// Holding the checkpoint lock of one file; released when it goes.
class CheckpointHold {
 public:
  explicit CheckpointHold(std::shared_ptr<std::mutex> lock) : lock_(std::move(lock)), held_(*lock_) {}
  CheckpointHold(std::shared_ptr<std::mutex> lock, std::try_to_lock_t)
      : lock_(std::move(lock)), held_(*lock_, std::try_to_lock) {}
  bool held() const { return held_.owns_lock(); }

 private:
  std::shared_ptr<std::mutex> lock_;  // kept while held
  std::unique_lock<std::mutex> held_;
};

// Waits for the lock of the file at this absolute path (as the engine names
// it). An empty name (an in-memory database) has a lock of its own too.
CheckpointHold hold_checkpoints(const std::string& file);
// The lock of a connection's database `schema` ("main" or an attached alias).
CheckpointHold hold_checkpoints(db::Connection& conn, const std::string& schema = "main");
// The lock when nobody holds it, else nothing: for a holder of the database
// lock.
std::optional<CheckpointHold> try_hold_checkpoints(db::Connection& conn, const std::string& schema = "main");
std::optional<CheckpointHold> try_hold_checkpoints(const std::string& file);

}  // namespace dv::storage
