#pragma once
// A write transaction: begun holding the file's write lock (waiting for it
// up to the connection's busy timeout), committed only by commit(),
// rolled back when it goes out of scope uncommitted (errors of that rollback
// are ignored: SQLite may already have ended the transaction itself).
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

class Transaction {
 public:
  static Result<Transaction, StoreError> begin(db::Connection& conn);
  static Result<Transaction, StoreError> begin(DatabaseGuard& guard) { return begin(guard.conn()); }

  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  // On failure the transaction stays open and is rolled back at scope exit.
  Result<void, StoreError> commit();
  void rollback();

 private:
  explicit Transaction(db::Connection& conn) : conn_(&conn) {}
  db::Connection* conn_;  // null once committed or rolled back
};

}  // namespace dv::storage
