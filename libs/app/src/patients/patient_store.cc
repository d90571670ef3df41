#include "dv/app/patients/patient_store.h"

#include <limits>

namespace dv::patients {
namespace {

SqliteError conversion_error(const db::Statement& row, int index, std::string_view why) {
  const char* type = row.column_type(index) == 1 ? "Integer" : "Text";  // SQLITE_INTEGER is 1
  return SqliteError{0, std::string("Conversion error from type ") + type + " at index: " + std::to_string(index) +
                            ", " + std::string(why)};
}

Result<Date, StoreError> date_column(const db::Statement& row, int index) {
  const std::string text = DV_TRY(row.get_text(index));
  auto d = parse_sql_date(text);
  if (!d) return std::unexpected(conversion_error(row, index, "not a date: " + text));
  return *d;
}

}  // namespace

Result<Patient, StoreError> map_patient_row(const db::Statement& row) {
  Patient p;
  p.id = DV_TRY(db::get_uuid(row, 0));
  p.version = DV_TRY(row.get_int(1));
  p.patient_no = DV_TRY(row.get_text(2));
  p.name = DV_TRY(row.get_text(3));
  auto sex = parse_sex(DV_TRY(row.get_text(4)));
  if (!sex) return std::unexpected(conversion_error(row, 4, display(sex.error())));
  p.sex = *sex;
  if (!row.is_null(5)) p.dob = DV_TRY(date_column(row, 5));
  const std::int64_t age = DV_TRY(row.get_int(6));
  if (age < 0 || age > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(conversion_error(row, 6, "out of range for u32"));
  }
  p.age_days = static_cast<std::uint32_t>(age);
  p.age_recorded_on = DV_TRY(date_column(row, 7));
  p.phone = DV_TRY(row.get_text(8));
  p.address = DV_TRY(row.get_text(9));
  p.created_at = DV_TRY(row.get_int(10));
  p.whatsapp = DV_TRY(row.get_text(11));
  return p;
}

Result<Patient, StoreError> load_patient(storage::DatabaseGuard& g, const Uuid& id) {
  static const std::string sql =
      "SELECT " + std::string(kPatientColumns) + " FROM patients WHERE id = ?1 AND deleted_at IS NULL";
  auto st = DV_TRY(g.conn().prepare_cached(sql));
  DV_TRY(st.bind(1, id));
  if (!DV_TRY(st.step())) return std::unexpected(StoreError::not_found("patient"));
  return map_patient_row(st);
}

storage::Columns build_patient_columns(const PatientValues& v) {
  std::optional<std::string> dob;
  if (v.dob) dob = v.dob->to_string();
  return {
      {"name", v.name},
      {"sex", sex_text(v.sex)},
      {"dob", dob},
      {"age_days", v.age_days},
      {"age_recorded_on", v.age_recorded_on.to_string()},
      {"phone", v.phone},
      {"whatsapp", v.whatsapp},
      {"address", v.address},
  };
}

}  // namespace dv::patients
