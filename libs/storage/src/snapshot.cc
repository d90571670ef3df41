#include "dv/storage/snapshot.h"

namespace dv::storage {

void SnapshotReader::set_database(std::filesystem::path path, DatabaseKey key) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
  key_ = secure_copy(key);
  conn_.reset();
}

Result<void, StoreError> SnapshotReader::begin() {
  if (!conn_) {
    if (key_.size() != kDatabaseKeySize) return std::unexpected(StoreError::sqlite("no database to read"));
    conn_ = DV_TRY(open_database_read_only(path_, DatabaseKey(key_.data(), kDatabaseKeySize)));
  }
  DV_TRY(conn_->exec("BEGIN"));
  // A deferred transaction takes its snapshot at the first read: read now so
  // everything fn sees is from this one moment.
  auto st = conn_->prepare("SELECT count(*) FROM sqlite_master");
  Result<bool, SqliteError> row = st ? st->step() : Result<bool, SqliteError>(std::unexpected(st.error()));
  if (!row) {
    (void)conn_->exec("ROLLBACK");
    return std::unexpected(StoreError(row.error()));
  }
  return {};
}

void SnapshotReader::end() {
  if (conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
  // A connection that cannot leave its transaction would pin an old snapshot
  // for ever: drop it, the next read opens a fresh one.
  if (conn_->in_transaction()) conn_.reset();
}

}  // namespace dv::storage
