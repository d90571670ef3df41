/*
 * Maps Sex to its lowercase text and back. Parsing is exact, so "Male" gives an error that quotes
 * the input.
 */
#include "dv/core/sex.h"

#include <string>

namespace dv {

std::string_view sex_text(Sex s) {
  switch (s) {
    case Sex::Male: return "male";
    case Sex::Female: return "female";
    case Sex::Other: return "other";
  }
  // Reached only by a value outside the three enumerators.
  return "other";
}

Result<Sex, DomainError> parse_sex(std::string_view text) {
  if (text == "male") return Sex::Male;
  if (text == "female") return Sex::Female;
  if (text == "other") return Sex::Other;
  return std::unexpected(DomainError::invalid("sex: " + std::string(text)));
}

}  // namespace dv
