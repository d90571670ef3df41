#pragma once
// Reading and writing patient rows on a connection the caller has locked
// (inside the caller's transaction where it has one, so its own writes are
// seen). Every read skips rows marked deleted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/sex.h"
#include "dv/core/store_error.h"
#include "dv/core/time.h"
#include "dv/core/uuid.h"
#include "dv/domain/patients/patient.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/sqlite.h"

namespace dv::patients {

// The columns every patient read selects, in map_patient_row's order.
inline constexpr std::string_view kPatientColumns =
    "id, version, patient_no, name, sex, dob, age_days, age_recorded_on, phone, address, created_at, whatsapp";

// A row of kPatientColumns. A value of the wrong type, a sex or date text that
// does not read, or an age outside 32 bits fails as a conversion error of
// that column (an Internal error for the user).
Result<Patient, StoreError> map_patient_row(const db::Statement& row);

// The live patient, or NotFound "patient".
Result<Patient, StoreError> load_patient(storage::DatabaseGuard& g, const Uuid& id);

// The eight columns that registration and correction both write.
struct PatientValues {
  std::string name;
  Sex sex = Sex::Other;
  std::optional<Date> dob;
  std::uint32_t age_days = 0;
  Date age_recorded_on;
  std::string phone;
  std::string whatsapp;
  std::string address;
};

// name, sex, dob (NULL when absent), age_days, age_recorded_on, phone,
// whatsapp, address, in that order.
storage::Columns build_patient_columns(const PatientValues& v);

}  // namespace dv::patients
