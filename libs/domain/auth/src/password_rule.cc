/*
 * Counts code points with char_count, not bytes, so seven two-byte letters are refused despite
 * their 14 bytes.
 */
#include "dv/domain/auth/password_rule.h"

#include "dv/core/unicode.h"

namespace dv::auth {

Result<void, DomainError> validate_new_password(std::string_view password) {
  if (char_count(password) < kMinPasswordChars) {
    return std::unexpected(DomainError::invalid("password must be at least 8 characters"));
  }
  return {};
}

}  // namespace dv::auth
