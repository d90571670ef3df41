#include "dv/app/patients/referrer_store.h"

#include "dv/storage/row_writer.h"

namespace dv::patients {
namespace {

// Columns: id, version, name, phone, active.
db::SqlResult<Referrer> read_referrer(const db::Statement& st) {
  Referrer r;
  r.id = DV_TRY(db::get_uuid(st, 0));
  r.version = DV_TRY(st.get_int(1));
  r.name = DV_TRY(st.get_text(2));
  r.phone = DV_TRY(st.get_text(3));
  r.active = DV_TRY(st.get_int(4)) != 0;
  return r;
}

}  // namespace

Result<std::vector<Referrer>, StoreError> load_referrers(storage::DatabaseGuard& g) {
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT id, version, name, phone, active FROM referrers WHERE deleted_at IS NULL ORDER BY name"));
  std::vector<Referrer> out;
  while (DV_TRY(st.step())) out.push_back(DV_TRY(read_referrer(st)));
  return out;
}

Result<std::optional<Referrer>, StoreError> load_referrer(storage::DatabaseGuard& g, const Uuid& id) {
  auto st = DV_TRY(g.conn().prepare_cached(
      "SELECT id, version, name, phone, active FROM referrers WHERE id = ?1 AND deleted_at IS NULL"));
  DV_TRY(st.bind(1, id));
  if (!DV_TRY(st.step())) return std::optional<Referrer>{};
  return std::optional<Referrer>(DV_TRY(read_referrer(st)));
}

Result<std::string, StoreError> load_referrer_phone(storage::DatabaseGuard& g, const Uuid& id) {
  auto st = DV_TRY(g.conn().prepare_cached("SELECT phone FROM referrers WHERE id = ?1 AND deleted_at IS NULL"));
  DV_TRY(st.bind(1, id));
  if (!DV_TRY(st.step())) return std::string();
  return DV_TRY(st.get_text(0));
}

Result<Uuid, StoreError> write_referrer(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        const std::optional<RowKey>& key, const std::string& name,
                                        const std::string& phone, bool active) {
  const storage::Columns columns{{"name", name}, {"phone", phone}, {"active", active}};
  if (key) {
    DV_TRY(storage::update_row(g, storage::Table::referrers, writer, key->id, key->version, columns));
    return key->id;
  }
  const Uuid id = new_uuid_v7();
  DV_TRY(storage::insert_row(g, storage::Table::referrers, writer, id, columns));
  return id;
}

}  // namespace dv::patients
