#include "dv/domain/patients/patient.h"

namespace dv::patients {

record::Converted<Sex> SexName::from_stored(const std::string& raw) {
  auto sex = parse_sex(raw);
  if (!sex) return std::unexpected(display(sex.error()));
  return *sex;
}

std::string SexName::ts(record::TsSink& s) {
  if (s.first_use("Sex")) s.define("Sex", "export type Sex = 'male' | 'female' | 'other';\n");
  return "Sex";
}

void write_json(json::Writer& w, const std::vector<Patient>& list) {
  w.begin_array();
  for (const auto& p : list) write_json(w, p);
  w.end_array();
}

}  // namespace dv::patients
