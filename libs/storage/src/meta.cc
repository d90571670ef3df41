/*
 * Reads, writes and deletes single text values of the meta table by key, through cached statements
 * on the database connection.
 */
#include "dv/storage/meta.h"

namespace dv::storage {

Result<std::optional<std::string>, StoreError> meta_get(DatabaseGuard& g, std::string_view key) {
  return meta_get(g.conn(), key);
}

Result<std::optional<std::string>, StoreError> meta_get(db::Connection& conn, std::string_view key) {
  auto st = DV_TRY(conn.prepare_cached("SELECT value FROM meta WHERE key = ?1"));
  DV_TRY(st.bind(1, key));
  // A missing row is an empty optional, not an error, so get_or_create() can tell an absent key
  // from a failed read.
  if (!DV_TRY(st.step())) return std::optional<std::string>{};
  return std::optional<std::string>(DV_TRY(st.get_text(0)));
}

Result<void, StoreError> meta_set(DatabaseGuard& g, std::string_view key, std::string_view value) {
  auto st = DV_TRY(g.conn().prepare_cached(
      "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  DV_TRY(st.bind_all(key, value));
  DV_TRY(st.run());
  return {};
}

// Deleting an absent key succeeds too.
Result<void, StoreError> meta_delete(DatabaseGuard& g, std::string_view key) {
  auto st = DV_TRY(g.conn().prepare_cached("DELETE FROM meta WHERE key = ?1"));
  DV_TRY(st.bind(1, key));
  DV_TRY(st.run());
  return {};
}

}  // namespace dv::storage
