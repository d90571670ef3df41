#pragma once
// Long reads (dashboards, reports, backups) run on a second connection to the
// same database: opened read-only with the same key on first use and kept,
// temporary tables in memory so nothing decrypted reaches a temporary file.
// Each with_snapshot call is one read transaction, so under WAL it sees one
// consistent database while the locked connection goes on writing. It never
// takes the database lock; writes stay on the locked connection.
//
// One snapshot runs at a time (the reader has its own mutex, not the database
// lock); a second caller waits for the first to finish.
#include <filesystem>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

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
  SnapshotReader() = default;
  SnapshotReader(const SnapshotReader&) = delete;
  SnapshotReader& operator=(const SnapshotReader&) = delete;

  // Which database to read; the key is kept in wiped memory until the
  // connection is opened. Set once, before the first read.
  void set_database(std::filesystem::path path, DatabaseKey key);

  // Runs fn(db::Connection&) inside one read transaction and answers what fn
  // answers. fn returns a Result whose error type a StoreError converts to;
  // a failure to open or begin is answered as that error.
  template <class F>
  auto with_snapshot(F&& fn) -> std::invoke_result_t<F, db::Connection&> {
    using R = std::invoke_result_t<F, db::Connection&>;
    using E = typename R::error_type;
    std::lock_guard lock(mutex_);
    if (auto begun = begin(); !begun) return std::unexpected(E(begun.error()));
    struct End {
      SnapshotReader* r;
      ~End() { r->end(); }
    } end_on_exit{this};
    return std::forward<F>(fn)(*conn_);
  }

 private:
  Result<void, StoreError> begin();  // under mutex_
  void end();                        // under mutex_

  std::mutex mutex_;
  std::filesystem::path path_;
  SecureBytes key_;
  std::optional<db::Connection> conn_;
};

}  // namespace dv::storage
