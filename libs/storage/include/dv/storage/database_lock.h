#pragma once
// The database lock: one mutex owning the one live connection. Holding a
// DatabaseGuard is the only way to reach that connection, so a function that
// takes `DatabaseGuard&` runs under the lock by construction, and one that
// takes `Database&` takes the lock itself. The lock is not re-entrant: a
// thread that holds a guard must not ask for another.
//
// Poisoning: when a guard is released while its thread is unwinding an
// exception (the holder died mid-work), the lock is marked poisoned for the
// rest of the process and every later lock_database answers Internal
// "database lock poisoned". A transaction still open at release is rolled back
// first in every case, so no later holder inherits or commits half-done work;
// if that rollback fails, the connection's state is unknown and the lock is
// poisoned too.
//
// Halting: once the file is known to be damaged, halt_database makes every
// later lock_database answer that error for the rest of the process, so
// nothing more is written to it; the holder at that moment finishes first.
//
// Hold times: every release compares how long the guard was held with the
// longest so far and keeps that one with the name of the work its thread was
// doing (a LockHoldTag), so support can see what kept everyone else waiting.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "dv/core/api_error.h"
#include "dv/core/result.h"
#include "dv/core/time.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

class DatabaseGuard;

// The longest hold of the lock: how long, and the tag of the thread that
// held it (empty when it had none).
struct LockHold {
  std::chrono::microseconds held{0};
  std::string tag;
  bool operator==(const LockHold&) const = default;
};

class Database {
 public:
  // The clock is what the store's writers read for their times; it must
  // outlive the Database.
  explicit Database(db::Connection conn, const Clock& clock = system_clock());
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

 private:
  friend class DatabaseGuard;
  friend Result<DatabaseGuard> lock_database(Database& db);
  friend Result<DatabaseGuard> lock_database_until(Database& db, std::chrono::steady_clock::time_point deadline);
  friend LockHold longest_lock_hold(Database& db);
  friend LockHold take_longest_lock_hold(Database& db);
  friend void halt_database(Database& db, ApiError why);

  std::timed_mutex mutex_;
  bool poisoned_ = false;             // guarded by mutex_; never cleared
  std::optional<ApiError> halted_;    // guarded by mutex_; set once, never cleared
  std::atomic<std::thread::id> holder_{};  // catches a re-entrant lock in debug builds
  db::Connection conn_;               // reached only through a guard
  const Clock* clock_;
  // Read without the lock on every release; the record itself changes
  // under longest_mutex_, rarely.
  std::atomic<std::int64_t> longest_us_{0};
  std::mutex longest_mutex_;
  LockHold longest_;  // guarded by longest_mutex_
};

// Proof of holding the database lock; releases it when it goes out of scope.
class DatabaseGuard {
 public:
  DatabaseGuard(DatabaseGuard&& o) noexcept;
  DatabaseGuard& operator=(DatabaseGuard&&) = delete;
  DatabaseGuard(const DatabaseGuard&) = delete;
  DatabaseGuard& operator=(const DatabaseGuard&) = delete;
  ~DatabaseGuard();

  db::Connection& conn() { return db_->conn_; }
  const Clock& clock() const { return *db_->clock_; }

 private:
  friend Result<DatabaseGuard> lock_database(Database& db);
  friend Result<DatabaseGuard> lock_database_until(Database& db, std::chrono::steady_clock::time_point deadline);
  DatabaseGuard(Database& db, std::unique_lock<std::timed_mutex> lock);

  Database* db_;
  std::unique_lock<std::timed_mutex> lock_;
  int exceptions_at_lock_;
  std::chrono::steady_clock::time_point locked_at_;
};

// Waits for the lock; fails with Internal "database lock poisoned" once a
// holder has died while holding it, and with the halt's error once halted.
Result<DatabaseGuard> lock_database(Database& db);

// The same, but gives up at the deadline with Internal "database busy": for
// work whose caller must answer someone else within a limit.
Result<DatabaseGuard> lock_database_until(Database& db, std::chrono::steady_clock::time_point deadline);
inline constexpr std::string_view kDatabaseBusy = "database busy";
// Waits for the current holder, then refuses the lock for good with `why`.
// A second halt keeps the first error.
void halt_database(Database& db, ApiError why);

// Names what the calling thread is doing for the hold record while it
// lives; the name before it comes back at its end. The text must outlive
// the tag (the dispatcher passes its command names, which live as long as
// the program).
class LockHoldTag {
 public:
  explicit LockHoldTag(std::string_view tag) noexcept;
  ~LockHoldTag();
  LockHoldTag(const LockHoldTag&) = delete;
  LockHoldTag& operator=(const LockHoldTag&) = delete;

 private:
  std::string_view previous_;
};

// The longest hold since the database was opened, or since the last take.
LockHold longest_lock_hold(Database& db);
LockHold take_longest_lock_hold(Database& db);

}  // namespace dv::storage
