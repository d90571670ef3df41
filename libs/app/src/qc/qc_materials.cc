#include "dv/app/qc/qc_materials.h"

#include <string>
#include <variant>

#include "dv/app/catalog/catalog_load.h"
#include "dv/core/json/value.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/transaction.h"

namespace dv::qc {
namespace {

// The list's statement; one material adds its id to the WHERE clause, which
// the primary key serves.
constexpr std::string_view kSelect =
    "SELECT q.id, q.version, t.name || ' · ' || p.name, q.parameter_id, q.name, q.level, q.lot, q.mean, q.sd, "
    "q.active FROM qc_materials q JOIN test_parameters p ON p.id = q.parameter_id JOIN tests t ON t.id = p.test_id "
    "WHERE q.deleted_at IS NULL";

db::SqlResult<QcMaterial> read_material(const db::Statement& st) {
  QcMaterial m;
  m.id = DV_TRY(db::get_uuid(st, 0));
  m.version = DV_TRY(st.get_int(1));
  m.label = DV_TRY(st.get_text(2));
  m.parameter_id = DV_TRY(db::get_uuid(st, 3));
  m.name = DV_TRY(st.get_text(4));
  m.level = DV_TRY(st.get_text(5));
  m.lot = DV_TRY(st.get_text(6));
  m.mean = DV_TRY(st.get_double(7));
  m.sd = DV_TRY(st.get_double(8));
  m.active = DV_TRY(st.get_int(9)) != 0;
  return m;
}

storage::Columns material_columns(const QcMaterialInput& in) {
  return {{"parameter_id", in.parameter_id}, {"name", in.name}, {"level", in.level}, {"lot", in.lot},
          {"mean", in.mean},                 {"sd", in.sd},     {"active", in.active}};
}

Result<Uuid, StoreError> save_checked_material(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                               const std::optional<QcMaterialKey>& key, const QcMaterialInput& input) {
  const auto loaded = DV_TRY(catalog::load_parameter(g, input.parameter_id));
  if (!std::holds_alternative<catalog::NumericKind>(loaded.parameter.result_kind)) {
    return std::unexpected(StoreError(DomainError::invalid("QC needs a number parameter")));
  }
  Uuid id;
  if (key) {
    id = key->id;
    DV_TRY(storage::update_row(g, storage::Table::qc_materials, writer, id, key->version, material_columns(input)));
  } else {
    id = new_uuid_v7();
    DV_TRY(storage::insert_row(g, storage::Table::qc_materials, writer, id, material_columns(input)));
  }
  DV_TRY(storage::append_audit(g, writer.user_id, "qc.material_save",
                               storage::AuditEntity{storage::Table::qc_materials, id}, json::Value(json::Object{})));
  return id;
}

}  // namespace

Result<std::vector<QcMaterial>, StoreError> list_qc_materials(storage::DatabaseGuard& g) {
  static const std::string sql = std::string(kSelect) + " ORDER BY t.name, p.position, q.level";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  std::vector<QcMaterial> out;
  while (DV_TRY(st.step())) out.push_back(DV_TRY(read_material(st)));
  return out;
}

Result<QcMaterial, StoreError> find_qc_material(storage::DatabaseGuard& g, const Uuid& id) {
  static const std::string sql = std::string(kSelect) + " AND q.id = ?1";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, id));
  if (!DV_TRY(st.step())) return std::unexpected(StoreError::not_found("QC material"));
  return DV_TRY(read_material(st));
}

Result<Uuid> run_save_qc_material(storage::Database& db, const storage::WriterIdentity& writer,
                                  const std::optional<QcMaterialKey>& key, const QcMaterialInput& input) {
  DV_TRY(check_material_input(input));
  auto g = DV_TRY(storage::lock_database(db));
  auto tx = DV_TRY(storage::Transaction::begin(g));
  const Uuid id = DV_TRY(save_checked_material(g, writer, key, input));
  DV_TRY(tx.commit());
  return id;
}

}  // namespace dv::qc
