/*
 * Watches the -wal file of a database from a background thread and folds it back into the database
 * once it has stopped changing for a while or has grown large. start opens a connection and moves
 * it into the thread, where run uses it alone; stop sets a flag, wakes the thread and joins it,
 * after which start may be called again. The mutex covers that flag and the two statistics, which
 * other threads may read while run works.
 */
#include "dv/storage/checkpointer.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "dv/storage/checkpoint_lock.h"

namespace dv::storage {
namespace {

struct LogState {
  std::uint64_t size = 0;
  struct timespec modified {};
  bool operator==(const LogState& o) const {
    return size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

// A log that is missing or cannot be read counts as size 0, which run passes over like an empty
// one.
LogState log_state(const std::filesystem::path& log) {
  struct stat st {};
  if (::stat(log.c_str(), &st) != 0) return {};
  return LogState{static_cast<std::uint64_t>(st.st_size), st.st_mtim};
}

}  // namespace

Result<void, StoreError> stop_auto_checkpoints(db::Connection& conn) {
  auto st = DV_TRY(conn.prepare("PRAGMA wal_autocheckpoint = 0"));
  DV_TRY(st.run());
  return {};
}

Checkpointer::~Checkpointer() { stop(); }

Result<void, StoreError> Checkpointer::start(const std::filesystem::path& database, DatabaseKey key, Options options) {
  if (thread_.joinable()) return std::unexpected(StoreError::sqlite("the checkpointer is already running"));
  auto conn = DV_TRY(open_database(database, key));
  // Never waits for the writer or a reader: it tries again next tick.
  sqlite3_busy_timeout(conn.handle(), 0);
  std::filesystem::path log = database;
  log += "-wal";
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread(&Checkpointer::run, this, std::move(conn), std::move(log), options);
  return {};
}

void Checkpointer::stop() {
  {
    // Set under the mutex, or the thread could test the flag, miss the wake-up and sleep on for a
    // whole tick.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::uint64_t Checkpointer::largest_log() const {
  std::lock_guard lock(mutex_);
  return largest_log_;
}

std::uint64_t Checkpointer::truncations() const {
  std::lock_guard lock(mutex_);
  return truncations_;
}

void Checkpointer::run(db::Connection conn, std::filesystem::path log, Options options) {
  LogState last;
  auto changed_at = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, options.tick, [&] { return stopping_; })) return;
    }
    const LogState now_state = log_state(log);
    const auto now = std::chrono::steady_clock::now();
    if (!(now_state == last)) {
      last = now_state;
      changed_at = now;
    }
    {
      std::lock_guard lock(mutex_);
      largest_log_ = std::max(largest_log_, now_state.size);
    }
    if (now_state.size == 0) continue;
    // With quiet at 5 s, a log last seen changing at 10 s is folded from 15 s on, or earlier if it
    // reaches grown_bytes.
    const bool quiet = now - changed_at >= options.quiet;
    if (!quiet && now_state.size < options.grown_bytes) continue;

    // Held to the end of this round, so that both checkpoints run under one hold.
    const CheckpointHold hold = hold_checkpoints(conn);
    int frames = -1, copied = -1;
    if (sqlite3_wal_checkpoint_v2(conn.handle(), "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) != SQLITE_OK) {
      continue;
    }
    if (frames < 0 || frames != copied) continue;  // a reader still needs some of the log
    // The passive pass has copied the frames already, so little is left to do while writers are
    // shut out.
    if (sqlite3_wal_checkpoint_v2(conn.handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK) {
      std::lock_guard lock(mutex_);
      ++truncations_;
      // The cut log is a change of its own; the next write starts it again.
      last = log_state(log);
    }
  }
}

}  // namespace dv::storage
