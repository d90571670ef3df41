/*
 * Reduces typed phone text to ten digits, an empty string or an error.
 */
#include "dv/domain/patients/phone.h"

namespace dv::patients {

Result<std::string, DomainError> normalize_phone(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  // Only at twelve digits is a leading 91 dropped, so 9198765432 keeps its first pair.
  if (digits.size() == 12 && digits.starts_with("91")) digits.erase(0, 2);
  if (!digits.empty() && digits.size() != 10) return std::unexpected(DomainError::invalid(std::string(kPhoneMessage)));
  return digits;
}

}  // namespace dv::patients
