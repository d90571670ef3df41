#include "dv/domain/auth/username.h"

#include <algorithm>

#include "dv/core/unicode.h"

namespace dv::auth {

std::string login_name_form(std::string_view text) { return to_lower(trim(text)); }

Result<std::string, DomainError> normalize_username(std::string_view text) {
  std::string name = login_name_form(text);
  auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'; };
  // Only ASCII passes the character check, so bytes count characters here.
  if (name.size() < 3 || name.size() > 32 || !std::ranges::all_of(name, allowed)) {
    return std::unexpected(DomainError::invalid(std::string(kUsernameRule)));
  }
  return name;
}

}  // namespace dv::auth
