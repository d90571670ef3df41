#pragma once
// Long writes: an import of a whole list, the migrations, a copy of the whole
// database, the data generator. With the engine's default page cache (about
// 2 MB) a transaction that touches more pages than that spills its dirty
// pages into the write-ahead log before the commit, again and again, and the
// log grows far past the data. A BulkWrite gives the connection a page cache
// sized for such a run and, when the run ends, puts the cache back and folds
// the log into the database and cuts it to nothing.
//
// The holder keeps the connection to itself for the BulkWrite's whole life
// (holds the database lock, or owns the connection). Begin the transaction
// after the BulkWrite, so that it has ended (committed or rolled back) when
// the BulkWrite goes; a checkpoint cannot run inside a transaction.
#include <cstdint>
#include <optional>
#include <string>

#include "dv/storage/sqlite.h"

namespace dv::storage {

// The page cache of a bulk run, in KiB (the pragma's negative form).
inline constexpr std::int64_t kBulkPageCacheKiB = 64 * 1024;

class BulkWrite {
 public:
  // schema: the database the run writes into, "main" or an attached alias;
  // cache_kib: the page cache of the run.
  explicit BulkWrite(db::Connection& conn, std::string schema = "main", std::int64_t cache_kib = kBulkPageCacheKiB);
  BulkWrite(const BulkWrite&) = delete;
  BulkWrite& operator=(const BulkWrite&) = delete;
  ~BulkWrite();

 private:
  db::Connection* conn_;
  std::string schema_;
  std::optional<std::int64_t> previous_cache_;  // none when it could not be read
};

// Folds the write-ahead log into the database and truncates it. Housekeeping:
// committed work stands whatever happens here, so nothing is answered. A
// reader still on an older snapshot leaves the log as it is; an open
// transaction of the caller's, or a checkpoint of the file under way
// elsewhere, skips it. schema: "main" or an alias this code attached.
void truncate_wal(db::Connection& conn, const std::string& schema = "main");

// Every checkpoint here holds the file's checkpoint lock (checkpoint_lock.h).

// Folds into the database what no reader still needs, waiting for nobody.
void fold_wal_passively(db::Connection& conn);

// For a connection beside the live one that has just read the whole
// database (the backup's copy): folds the log into the database as far as
// readers allow without waiting for anyone (a passive checkpoint), then cuts
// the log short only if no writer or reader is in the way at that moment.
// Never under the database lock: a truncating checkpoint waits for readers.
// It leaves the connection without a busy wait: for a connection that is
// closed after it.
void fold_wal_beside_writers(db::Connection& conn);

}  // namespace dv::storage
