/*
 * Lends one connection to one holder at a time, through a guard that owns the lock and gives it
 * back when destroyed. Both lock functions refuse a database that is poisoned or halted, two
 * states that are guarded by the main mutex and that nothing here clears. On release the guard
 * rolls back an open transaction and records the hold if it is the longest so far. That record has
 * a mutex of its own, so reading it does not wait for the holder.
 */
#include "dv/storage/database_lock.h"

#include <cassert>
#include <exception>
#include <utility>

namespace dv::storage {
namespace {

thread_local std::string_view current_tag;

}  // namespace

Database::Database(db::Connection conn, const Clock& clock) : conn_(std::move(conn)), clock_(&clock) {}

// The exception count is kept so that a guard taken during unwinding, in a destructor say, does
// not poison the database: one in flight at the start and one at the end is no new failure.
DatabaseGuard::DatabaseGuard(Database& db, std::unique_lock<std::timed_mutex> lock)
    : db_(&db),
      lock_(std::move(lock)),
      exceptions_at_lock_(std::uncaught_exceptions()),
      locked_at_(std::chrono::steady_clock::now()) {}

// The source no longer owns the lock, so its destructor returns at once and the hold is counted
// once.
DatabaseGuard::DatabaseGuard(DatabaseGuard&& o) noexcept
    : db_(o.db_), lock_(std::move(o.lock_)), exceptions_at_lock_(o.exceptions_at_lock_), locked_at_(o.locked_at_) {}

DatabaseGuard::~DatabaseGuard() {
  if (!lock_.owns_lock()) return;
  // More exceptions in flight than when the lock was taken: this holder is
  // being unwound, its work cut off at an unknown point.
  if (std::uncaught_exceptions() > exceptions_at_lock_) db_->poisoned_ = true;
  if (db_->conn_.in_transaction()) {
    // Never hand an open transaction to the next holder.
    (void)db_->conn_.exec("ROLLBACK");
    if (db_->conn_.in_transaction()) db_->poisoned_ = true;
  }
  const auto held =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - locked_at_);
  // A hold shorter than the record costs one relaxed load.
  if (held.count() > db_->longest_us_.load(std::memory_order_relaxed)) {
    // Compared again under the mutex, since the first look was taken without it.
    std::lock_guard record(db_->longest_mutex_);
    if (held > db_->longest_.held) {
      db_->longest_ = LockHold{held, std::string(current_tag)};
      db_->longest_us_.store(held.count(), std::memory_order_relaxed);
    }
  }
  // Cleared before the unlock; afterwards it could wipe out the next holder's id.
  db_->holder_.store(std::thread::id{});
  lock_.unlock();
}

Result<DatabaseGuard> lock_database(Database& db) {
  assert(db.holder_.load() != std::this_thread::get_id() && "the database lock is not re-entrant");
  std::unique_lock lock(db.mutex_);
  if (db.poisoned_) return std::unexpected(ApiError::internal("database lock poisoned"));
  if (db.halted_) return std::unexpected(*db.halted_);
  db.holder_.store(std::this_thread::get_id());
  return DatabaseGuard(db, std::move(lock));
}

Result<DatabaseGuard> lock_database_until(Database& db, std::chrono::steady_clock::time_point deadline) {
  assert(db.holder_.load() != std::this_thread::get_id() && "the database lock is not re-entrant");
  std::unique_lock lock(db.mutex_, deadline);
  if (!lock.owns_lock()) return std::unexpected(ApiError::internal(std::string(kDatabaseBusy)));
  if (db.poisoned_) return std::unexpected(ApiError::internal("database lock poisoned"));
  if (db.halted_) return std::unexpected(*db.halted_);
  db.holder_.store(std::this_thread::get_id());
  return DatabaseGuard(db, std::move(lock));
}

void halt_database(Database& db, ApiError why) {
  std::lock_guard lock(db.mutex_);
  // The first reason stays; later calls change nothing.
  if (!db.halted_) db.halted_ = std::move(why);
}

// Tags nest, each restoring the one before. The guard reads the tag on release, so a tag must
// outlive the guard it names, and the text must outlive the tag.
LockHoldTag::LockHoldTag(std::string_view tag) noexcept : previous_(current_tag) { current_tag = tag; }

LockHoldTag::~LockHoldTag() { current_tag = previous_; }

LockHold longest_lock_hold(Database& db) {
  std::lock_guard record(db.longest_mutex_);
  return db.longest_;
}

LockHold take_longest_lock_hold(Database& db) {
  std::lock_guard record(db.longest_mutex_);
  LockHold taken = std::exchange(db.longest_, LockHold{});
  // Reset along with the record, or shorter holds would go on being measured against the old one.
  db.longest_us_.store(0, std::memory_order_relaxed);
  return taken;
}

}  // namespace dv::storage
