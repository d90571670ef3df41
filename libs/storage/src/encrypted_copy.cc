#include "dv/storage/encrypted_copy.h"

#include "dv/core/api_error.h"
#include "dv/storage/bulk_write.h"
#include "dv/storage/durable_file.h"
#include "key_text.h"

namespace dv::storage {
namespace {

// ATTACH DATABASE '<path>' AS export KEY "x'…'"; the path quote-doubled, the
// statement built in a wiped buffer as it holds the key.
Result<void, StoreError> attach_export(db::Connection& conn, const std::filesystem::path& path, DatabaseKey key) {
  SecretText sql("ATTACH DATABASE " + db::quote_literal(path.native()) + " AS export KEY \"");
  sql.str().reserve(sql.str().size() + 2 * kDatabaseKeySize + 8);
  append_key_literal(sql.str(), key);
  sql.str() += "\"";
  auto st = DV_TRY(conn.prepare(sql.str()));
  DV_TRY(st.run());
  return {};
}

Result<void, StoreError> run(db::Connection& conn, std::string_view sql) {
  auto st = DV_TRY(conn.prepare(sql));
  DV_TRY(st.run());
  return {};
}

// The export runs in one transaction: one consistent snapshot of the source,
// and one commit (one flush) for the whole copy instead of one per table.
Result<void, StoreError> export_into(db::Connection& conn, const std::filesystem::path& path, DatabaseKey key,
                                     const SnapshotStep& in_snapshot) {
  DV_TRY(attach_export(conn, path, key));
  auto exported = [&]() -> Result<void, StoreError> {
    BulkWrite bulk(conn, "export");
    DV_TRY(run(conn, "BEGIN"));
    if (in_snapshot) DV_TRY(in_snapshot(conn));
    DV_TRY(run(conn, "SELECT sqlcipher_export('export')"));
    DV_TRY(run(conn, "COMMIT"));
    // The source's log may have grown while the copy held its snapshot: the
    // first checkpoint after it pays for that, so it happens here rather
    // than in the next commit of the live connection (without waiting on
    // anyone; nothing when the source has no log).
    fold_wal_passively(conn);
    return {};
  }();
  if (!exported) {
    // Free the alias again, so the next copy can attach under it.
    if (conn.in_transaction()) (void)run(conn, "ROLLBACK");
    (void)run(conn, "DETACH DATABASE export");
    return exported;
  }
  DV_TRY(run(conn, "DETACH DATABASE export"));
  return {};
}

}  // namespace

Result<void, StoreError> export_encrypted_copy(db::Connection& conn, const std::filesystem::path& target,
                                               DatabaseKey key, const SnapshotStep& in_snapshot) {
  // The export cannot run inside a transaction of the caller's, and must not
  // end one: refused before anything is attached or begun.
  if (conn.in_transaction()) {
    return std::unexpected(StoreError::sqlite("cannot copy the database inside an open transaction"));
  }
  // An absolute name, so that SQLite never reads it as a "file:" URI.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(target, ec);
  auto temp = temp_sibling(ec ? target : absolute);
  if (auto r = export_into(conn, temp, key, in_snapshot); !r) {
    remove_db_files(temp);
    return r;
  }
  if ((ec = sync_and_rename(temp, target))) {
    remove_db_files(temp);
    return std::unexpected(StoreError::integrity(io_error_text(ec)));
  }
  return {};
}

}  // namespace dv::storage
