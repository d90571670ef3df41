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
#include <atomic>
#include <mutex>
#include <thread>

#include "dv/core/api_error.h"
#include "dv/core/result.h"
#include "dv/core/time.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

class DatabaseGuard;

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

  std::mutex mutex_;
  bool poisoned_ = false;             // guarded by mutex_; never cleared
  std::atomic<std::thread::id> holder_{};  // catches a re-entrant lock in debug builds
  db::Connection conn_;               // reached only through a guard
  const Clock* clock_;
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
  DatabaseGuard(Database& db, std::unique_lock<std::mutex> lock);

  Database* db_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_lock_;
};

// Waits for the lock; fails with Internal "database lock poisoned" once a
// holder has died while holding it.
Result<DatabaseGuard> lock_database(Database& db);

}  // namespace dv::storage
