/*
 * Reads and writes referrer rows for callers that already hold the database guard. Reads skip
 * soft-deleted rows, and the write opens no transaction, so the caller decides what is committed
 * together with it.
 */
#include "dv/app/patients/referrer_store.h"

#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"

namespace dv::patients {

Result<std::vector<Referrer>, StoreError> load_referrers(storage::DatabaseGuard& g) {
  static const std::string sql =
      "SELECT " + storage::select_list<Referrer>() + " FROM referrers WHERE deleted_at IS NULL ORDER BY name";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  return DV_TRY(storage::read_rows<Referrer>(st));
}

Result<std::optional<Referrer>, StoreError> load_referrer(storage::DatabaseGuard& g, const Uuid& id) {
  static const std::string sql =
      "SELECT " + storage::select_list<Referrer>() + " FROM referrers WHERE id = ?1 AND deleted_at IS NULL";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, id));
  return DV_TRY(storage::read_row<Referrer>(st));
}

// A missing or deleted referrer gives an empty phone instead of an error, leaving the write that
// follows to deal with the absent row.
Result<std::string, StoreError> load_referrer_phone(storage::DatabaseGuard& g, const Uuid& id) {
  const std::optional<Referrer> found = DV_TRY(load_referrer(g, id));
  return found ? found->phone : std::string();
}

// With a key this updates that row at the version the caller holds; without one it inserts under a
// fresh id. Either way the answer is the id of the row written.
Result<Uuid, StoreError> write_referrer(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        const std::optional<RowKey>& key, const ReferrerInput& values) {
  const storage::Columns columns = storage::row_columns_of(values);
  if (key) {
    DV_TRY(storage::update_row(g, storage::Table::referrers, writer, key->id, key->version, columns));
    return key->id;
  }
  const Uuid id = new_uuid_v7();
  DV_TRY(storage::insert_row(g, storage::Table::referrers, writer, id, columns));
  return id;
}

}  // namespace dv::patients
