/*
 * Reads live patient rows by id and turns patient values into the columns a write needs; a
 * soft-deleted patient is answered as not found, just like an unknown id.
 */
#include "dv/app/patients/patient_store.h"

namespace dv::patients {

// Reads the row the statement stands on without stepping it, so the caller must have stepped onto
// a row first.
Result<Patient, StoreError> map_patient_row(const db::Statement& row) {
  const auto reader = DV_TRY(storage::RowReader<Patient>::of(row));
  return DV_TRY(reader.read(row));
}

Result<Patient, StoreError> load_patient(storage::DatabaseGuard& g, const Uuid& id) {
  static const std::string sql =
      "SELECT " + storage::select_list<Patient>() + " FROM patients WHERE id = ?1 AND deleted_at IS NULL";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, id));
  auto found = DV_TRY(storage::read_row<Patient>(st));
  if (!found) return std::unexpected(StoreError::not_found("patient"));
  return std::move(*found);
}

storage::Columns build_patient_columns(const PatientValues& v) { return storage::row_columns_of(v); }

}  // namespace dv::patients
