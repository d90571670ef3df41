/*
 * Lists, finds and saves control materials, each tied to a test parameter. Both reads extend one
 * shared statement, so they apply the same joins and the same soft-delete filter. A save checks
 * the input before locking, then checks the parameter, writes the row and adds the audit entry in
 * a single transaction, so that a failure at any step leaves none of it behind.
 */
#include "dv/app/qc/qc_materials.h"

#include <string>
#include <variant>

#include "dv/app/catalog/catalog_load.h"
#include "dv/core/json/value.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/transaction.h"

namespace dv::qc {
namespace {

// The list's statement; one material adds its id to the WHERE clause, which
// the primary key serves.
const std::string& select_materials() {
  // The text must end inside the WHERE clause, since callers append either an AND condition or an
  // ORDER BY, and they rely on the aliases q, p and t. The inner joins drop a material whose
  // parameter or test row does not exist.
  static const std::string sql =
      "SELECT " + storage::select_list<QcMaterial>("q") +
      " FROM qc_materials q JOIN test_parameters p ON p.id = q.parameter_id JOIN tests t ON t.id = p.test_id "
      "WHERE q.deleted_at IS NULL";
  return sql;
}

Result<Uuid, StoreError> save_checked_material(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                               const std::optional<QcMaterialKey>& key, const QcMaterialInput& input) {
  const auto loaded = DV_TRY(catalog::load_parameter(g, input.parameter_id));
  // The parameter's kind is tested on edits as well as on new materials, because an edit can point
  // the material at another parameter. The runs are judged against a mean and sd, which only make
  // sense for numbers.
  if (!std::holds_alternative<catalog::NumericKind>(loaded.parameter.result_kind)) {
    return std::unexpected(StoreError(DomainError::invalid("QC needs a number parameter")));
  }
  Uuid id;
  if (key) {
    id = key->id;
    // The caller's version goes along with the id, so the update is tied to the state of the row
    // the caller last saw.
    DV_TRY(storage::update_row(g, storage::Table::qc_materials, writer, id, key->version,
                               storage::row_columns_of(input)));
  } else {
    id = new_uuid_v7();
    DV_TRY(storage::insert_row(g, storage::Table::qc_materials, writer, id, storage::row_columns_of(input)));
  }
  DV_TRY(storage::append_audit(g, writer.user_id, "qc.material_save",
                               storage::AuditEntity{storage::Table::qc_materials, id}, json::Value(json::Object{})));
  return id;
}

}  // namespace

Result<std::vector<QcMaterial>, StoreError> list_qc_materials(storage::DatabaseGuard& g) {
  static const std::string sql = select_materials() + " ORDER BY t.name, p.position, q.level";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  return DV_TRY(storage::read_rows<QcMaterial>(st));
}

Result<QcMaterial, StoreError> find_qc_material(storage::DatabaseGuard& g, const Uuid& id) {
  static const std::string sql = select_materials() + " AND q.id = ?1";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, id));
  auto material = DV_TRY(storage::read_row<QcMaterial>(st));
  if (!material) return std::unexpected(StoreError::not_found("QC material"));
  return std::move(*material);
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
