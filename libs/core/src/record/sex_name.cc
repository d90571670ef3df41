/*
 * Converts a stored name to Sex, with parse errors turned into text, and defines its TypeScript
 * type once per sink.
 */
#include "dv/core/record/sex_name.h"

namespace dv::record::codec {

Converted<Sex> SexName::from_stored(const std::string& raw) {
  auto sex = parse_sex(raw);
  if (!sex) return std::unexpected(display(sex.error()));
  return *sex;
}

std::string SexName::ts(TsSink& s) {
  if (s.first_use("Sex")) s.define("Sex", "export type Sex = 'male' | 'female' | 'other';\n");
  return "Sex";
}

}  // namespace dv::record::codec
