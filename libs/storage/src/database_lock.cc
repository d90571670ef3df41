#include "dv/storage/database_lock.h"

#include <cassert>
#include <exception>

namespace dv::storage {

Database::Database(db::Connection conn, const Clock& clock) : conn_(std::move(conn)), clock_(&clock) {}

DatabaseGuard::DatabaseGuard(Database& db, std::unique_lock<std::mutex> lock)
    : db_(&db), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}

DatabaseGuard::DatabaseGuard(DatabaseGuard&& o) noexcept
    : db_(o.db_), lock_(std::move(o.lock_)), exceptions_at_lock_(o.exceptions_at_lock_) {}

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
  db_->holder_.store(std::thread::id{});
  lock_.unlock();
}

Result<DatabaseGuard> lock_database(Database& db) {
  assert(db.holder_.load() != std::this_thread::get_id() && "the database lock is not re-entrant");
  std::unique_lock lock(db.mutex_);
  if (db.poisoned_) return std::unexpected(ApiError::internal("database lock poisoned"));
  db.holder_.store(std::this_thread::get_id());
  return DatabaseGuard(db, std::move(lock));
}

}  // namespace dv::storage
