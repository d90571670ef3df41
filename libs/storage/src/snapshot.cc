#include "dv/storage/snapshot.h"

namespace dv::storage {
namespace {

// A deferred transaction takes its snapshot at the first read: read at once
// so everything the caller sees is from this one moment.
Result<void, StoreError> begin_snapshot(db::Connection& conn) {
  DV_TRY(conn.exec("BEGIN"));
  auto st = conn.prepare("SELECT count(*) FROM sqlite_master");
  Result<bool, SqliteError> row = st ? st->step() : Result<bool, SqliteError>(std::unexpected(st.error()));
  if (!row) {
    (void)conn.exec("ROLLBACK");
    return std::unexpected(StoreError(row.error()));
  }
  return {};
}

}  // namespace

SnapshotReader::SnapshotReader(std::size_t max_connections) : max_connections_(max_connections ? max_connections : 1) {}

void SnapshotReader::set_database(std::filesystem::path path, DatabaseKey key) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
  key_ = secure_copy(key);
  ++generation_;
  open_ -= idle_.size();
  idle_.clear();
  freed_.notify_all();
}

Result<SecureBytes, StoreError> SnapshotReader::database_key() {
  std::lock_guard lock(mutex_);
  auto t = DV_TRY(target());
  return std::move(t.key);
}

Result<SnapshotReader::Target, StoreError> SnapshotReader::target() {
  if (key_.size() != kDatabaseKeySize) return std::unexpected(StoreError::sqlite("no database to read"));
  return Target{path_, secure_copy(std::span<const std::uint8_t>(key_.data(), key_.size()))};
}

Result<std::pair<db::Connection, std::uint64_t>, StoreError> SnapshotReader::take_connection() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !idle_.empty() || open_ < max_connections_; });
  if (!idle_.empty()) {
    db::Connection conn = std::move(idle_.back());
    idle_.pop_back();
    return std::pair{std::move(conn), generation_};
  }
  Target t = DV_TRY(target());
  const std::uint64_t generation = generation_;
  ++open_;
  // Opening keys and proves the file: not under the pool's mutex, so the
  // other readers go on meanwhile.
  lock.unlock();
  auto opened = open_database_read_only(t.path, DatabaseKey(t.key.data(), kDatabaseKeySize));
  if (!opened) {
    give_back(std::nullopt, generation);
    return std::unexpected(opened.error());
  }
  return std::pair{std::move(*opened), generation};
}

Result<SnapshotReader::Lease, StoreError> SnapshotReader::acquire() {
  auto [conn, generation] = DV_TRY(take_connection());
  if (auto begun = begin_snapshot(conn); !begun) {
    // Not handed out again: the next read opens a fresh one.
    give_back(std::nullopt, generation);
    return std::unexpected(begun.error());
  }
  return Lease(*this, std::move(conn), generation);
}

SnapshotReader::Lease::~Lease() {
  if (!pool_) return;
  if (conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
  // A connection that cannot leave its transaction would pin an old snapshot
  // for ever: closed, the next read opens a fresh one.
  if (conn_->in_transaction()) conn_.reset();
  pool_->give_back(std::move(conn_), generation_);
}

void SnapshotReader::give_back(std::optional<db::Connection> conn, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) {
    // Opened on an earlier database: closed (when this returns), not kept.
    --open_;
  } else if (conn) {
    idle_.push_back(std::move(*conn));
  } else {
    --open_;
  }
  freed_.notify_one();
}

Result<db::Connection, StoreError> SnapshotReader::open_copy_connection() {
  auto taken = [&] {
    std::lock_guard lock(mutex_);
    return target();
  }();
  if (!taken) return std::unexpected(taken.error());
  Target t = std::move(*taken);
  return open_database_for_copies(t.path, DatabaseKey(t.key.data(), kDatabaseKeySize));
}

}  // namespace dv::storage
