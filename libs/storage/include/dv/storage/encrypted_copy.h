#pragma once
// A whole-database copy encrypted with a given raw key.
#include <filesystem>
#include <functional>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/database.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

// Writes the main database of `conn` into a new file at `target`, encrypted
// with `key` (ATTACH … KEY, sqlcipher_export, DETACH). The copy is written
// under a temporary name beside the target, flushed, and renamed into place
// only when complete: a failed copy leaves nothing under the target name and
// no temporary file, and the alias it attaches is detached again. A database
// failure is Sqlite; a failure to flush or rename is Integrity with the
// system's text. Inside a transaction the caller has open the copy is
// refused (Sqlite) and the transaction is left as it was.
//
// in_snapshot, when given, runs inside the copy's read transaction before the
// copy: what it reads of `conn` is the state the copy holds (its first read
// fixes that state). Its error stops the copy and is answered.
using SnapshotStep = std::function<Result<void, StoreError>(db::Connection&)>;
Result<void, StoreError> export_encrypted_copy(db::Connection& conn, const std::filesystem::path& target,
                                               DatabaseKey key, const SnapshotStep& in_snapshot = {});

}  // namespace dv::storage
