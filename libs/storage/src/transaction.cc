#include "dv/storage/transaction.h"

namespace dv::storage {

Result<Transaction, StoreError> Transaction::begin(db::Connection& conn) {
  DV_TRY(conn.exec("BEGIN DEFERRED"));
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
