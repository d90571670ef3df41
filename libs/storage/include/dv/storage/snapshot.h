#pragma once
// Long reads (dashboards, reports, exports, the support check) run on
// connections of their own to the same database: opened read-only with the
// same key on first use and kept, temporary tables in memory so nothing
// decrypted reaches a temporary file. Each with_snapshot call is one read
// transaction, so under WAL it sees one consistent database while the locked
// connection goes on writing. It never takes the database lock; writes stay
// on the locked connection.
//
// The reader is a small pool: up to max_connections long reads run side by
// side, each on its own connection (two owners on Analytics, or Analytics and
// Collection, do not wait for each other); a further caller waits until one
// of them is done. Connections are opened only when that many reads have run
// at once.
//
// Copies of the whole database (the backup's export) cannot use a read-only
// connection, since its attached targets are read-only too: they get a
// read-write connection of their own, opened for them and closed after
// (open_copy_connection).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/secure_bytes.h"
#include "dv/core/store_error.h"
#include "dv/storage/database.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

// Opens a database read-only with its key (no journal change; every write to
// it is refused, temporary tables still work), temp_store MEMORY.
Result<db::Connection, StoreError> open_database_read_only(const std::filesystem::path& path, DatabaseKey key);

class SnapshotReader {
 public:
  // A few dashboards and exports at once; each open connection keeps its own
  // page cache, so the pool stays small.
  static constexpr std::size_t kDefaultConnections = 4;

  explicit SnapshotReader(std::size_t max_connections = kDefaultConnections);
  SnapshotReader(const SnapshotReader&) = delete;
  SnapshotReader& operator=(const SnapshotReader&) = delete;

  // Which database to read; the key is kept in wiped memory for the
  // connections opened later. Connections to an earlier database are closed
  // (those in use when they come back).
  void set_database(std::filesystem::path path, DatabaseKey key);

  // Runs fn(db::Connection&) inside one read transaction and answers what fn
  // answers. fn returns a Result whose error type a StoreError converts to;
  // a failure to open or begin is answered as that error.
  template <class F>
  auto with_snapshot(F&& fn) -> std::invoke_result_t<F, db::Connection&> {
    using R = std::invoke_result_t<F, db::Connection&>;
    using E = typename R::error_type;
    auto lease = acquire();
    if (!lease) return std::unexpected(E(lease.error()));
    return std::forward<F>(fn)(lease->conn());
  }

  // A read-write connection to the same database for the caller alone
  // (open_database_for_copies), not in a transaction. For copies that attach
  // a target and write into it; the caller must never write to "main", and
  // begins and ends its own read transaction.
  Result<db::Connection, StoreError> open_copy_connection();

  // The key the connections open the database with, for a copy that reads
  // the file as it lies on disk and decrypts it itself.
  Result<SecureBytes, StoreError> database_key();

 private:
  // One connection taken from the pool, in its read transaction; given back
  // (or closed) when it goes.
  class Lease {
   public:
    Lease(SnapshotReader& pool, db::Connection conn, std::uint64_t generation)
        : pool_(&pool), conn_(std::move(conn)), generation_(generation) {}
    Lease(Lease&& o) noexcept
        : pool_(std::exchange(o.pool_, nullptr)), conn_(std::move(o.conn_)), generation_(o.generation_) {}
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    db::Connection& conn() { return *conn_; }

   private:
    SnapshotReader* pool_;
    std::optional<db::Connection> conn_;
    std::uint64_t generation_;
  };

  struct Target {
    std::filesystem::path path;
    SecureBytes key;
  };

  Result<Lease, StoreError> acquire();
  // Takes an idle connection or opens one; waits while all are in use.
  Result<std::pair<db::Connection, std::uint64_t>, StoreError> take_connection();
  Result<Target, StoreError> target();  // under mutex_
  void give_back(std::optional<db::Connection> conn, std::uint64_t generation);

  const std::size_t max_connections_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::filesystem::path path_;   // guarded by mutex_
  SecureBytes key_;              // guarded by mutex_
  std::uint64_t generation_ = 0; // guarded by mutex_; moves on with set_database
  std::vector<db::Connection> idle_;  // guarded by mutex_
  std::size_t open_ = 0;  // guarded by mutex_: idle, lent out and being opened
};

}  // namespace dv::storage
