#pragma once
// What the registration form sends to save_patient, as typed: the checks
// and normalising happen in the save.
#include <optional>
#include <string>

#include "dv/core/json/decode.h"
#include "dv/core/sex.h"
#include "dv/domain/patients/age.h"

namespace dv::patients {

struct PatientInput {
  std::string name;
  Sex sex = Sex::Other;
  std::optional<std::string> dob;  // "" counts as absent
  std::optional<AgeInput> age;     // used only without a date of birth
  std::string phone;
  std::optional<std::string> whatsapp;
  std::string address;
  std::optional<std::string> reason;  // why a correction is made

  bool operator==(const PatientInput&) const = default;
};

}  // namespace dv::patients

namespace dv::json {

// Objects only: a missing required key or a repeated key is refused, unknown
// keys are ignored, optional keys may be missing or null.
template <>
struct Decode<patients::AgeInput> {
  static Status read(const Value& v, patients::AgeInput& out);
};
template <>
struct Decode<patients::PatientInput> {
  static Status read(const Value& v, patients::PatientInput& out);
};

}  // namespace dv::json
