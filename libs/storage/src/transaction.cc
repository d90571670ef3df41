#include "dv/storage/transaction.h"

namespace dv::storage {

Result<Transaction, StoreError> Transaction::begin(db::Connection& conn) {
  // The write lock is taken here, where the engine still waits for another
  // connection's short hold of it (a backup's checkpoint). Taken later, at
  // the first write after a read, the engine cannot wait and refuses at once.
  DV_TRY(conn.exec("BEGIN IMMEDIATE"));
  return Transaction(conn);
}

Result<void, StoreError> Transaction::commit() {
  if (conn_ == nullptr) return std::unexpected(StoreError::sqlite("no transaction is active"));
  DV_TRY(conn_->exec("COMMIT"));
  conn_ = nullptr;
  return {};
}

void Transaction::rollback() {
  if (conn_ == nullptr) return;
  if (conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
  conn_ = nullptr;
}

}  // namespace dv::storage
