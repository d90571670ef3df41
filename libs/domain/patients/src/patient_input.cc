/*
 * Reads the registration form's JSON into AgeInput and PatientInput, each through one chain of
 * fields whose finish gives the status.
 */
#include "dv/domain/patients/patient_input.h"

#include "dv/core/json/core_types.h"

namespace dv::json {

Status Decode<patients::AgeInput>::read(const Value& v, patients::AgeInput& a) {
  return RecordReader(v, "struct AgeInput")
      .field("years", a.years)
      .field("months", a.months)
      .field("days", a.days)
      .finish();
}

// Only takes the values over: dob stays text and the phone stays as typed, so a successful read
// does not mean valid data.
Status Decode<patients::PatientInput>::read(const Value& v, patients::PatientInput& p) {
  return RecordReader(v, "struct PatientInput")
      .field("name", p.name)
      .field("sex", p.sex)
      .optional("dob", p.dob)
      .optional("age", p.age)
      .field("phone", p.phone)
      .optional("whatsapp", p.whatsapp)
      .field("address", p.address)
      .optional("reason", p.reason)
      .finish();
}

}  // namespace dv::json
