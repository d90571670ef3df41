#pragma once
// What the registration form sends to save_patient, as typed: the checks
// and normalising happen in the save.
#include <optional>
#include <string>

#include "dv/core/record/json.h"
#include "dv/core/sex.h"
#include "dv/domain/patients/age.h"
#include "dv/domain/patients/patient.h"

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

// Objects only: a missing required key or a repeated key is refused, unknown
// keys are ignored, optional keys may be missing or null.
constexpr auto declare_record(record::Of<AgeInput>) {
  using namespace record::fields;
  return record::table<AgeInput>("AgeInput", u32("years", &AgeInput::years), u32("months", &AgeInput::months),
                                 u32("days", &AgeInput::days));
}

constexpr auto declare_record(record::Of<PatientInput>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<PatientInput>(
      "PatientInput", text("name", &PatientInput::name), field<SexName>("sex", &PatientInput::sex),
      field<Optional<Text>>("dob", &PatientInput::dob).optional(),
      field<Optional<Record<AgeInput>>>("age", &PatientInput::age).optional(), text("phone", &PatientInput::phone),
      field<Optional<Text>>("whatsapp", &PatientInput::whatsapp).optional(),
      text("address", &PatientInput::address), field<Optional<Text>>("reason", &PatientInput::reason).optional());
}

}  // namespace dv::patients
