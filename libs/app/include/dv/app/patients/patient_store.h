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
#include "dv/storage/record_rows.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/sqlite.h"

namespace dv::patients {

// A patient read from a row whose columns carry the patient's column names
// (storage::select_list<Patient>). A value of the wrong type, a sex or date
// text that does not read, or an age outside 32 bits fails as a conversion
// error of that column (an Internal error for the user).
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

constexpr auto declare_record(record::Of<PatientValues>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<PatientValues>(
      "PatientValues", text("name", &PatientValues::name), field<SexName>("sex", &PatientValues::sex),
      field<Optional<LabDate>>("dob", &PatientValues::dob), u32("age_days", &PatientValues::age_days),
      lab_date("age_recorded_on", &PatientValues::age_recorded_on), text("phone", &PatientValues::phone),
      text("whatsapp", &PatientValues::whatsapp), text("address", &PatientValues::address));
}

// name, sex, dob (NULL when absent), age_days, age_recorded_on, phone,
// whatsapp, address, in that order.
storage::Columns build_patient_columns(const PatientValues& v);

}  // namespace dv::patients
