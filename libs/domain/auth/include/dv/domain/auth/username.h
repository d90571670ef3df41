#pragma once
// The sign-in name rule.
#include <string>
#include <string_view>

#include "dv/core/domain_error.h"
#include "dv/core/result.h"

namespace dv::auth {

inline constexpr std::string_view kUsernameRule = "username: 3-32 letters, digits, . or _";

// The form sign-in looks names up by: white space trimmed at both ends, then
// lower-cased by Unicode rules. No other check.
std::string login_name_form(std::string_view text);

// login_name_form, which must then be 3 to 32 characters of a-z, 0-9, "." and
// "_". Every failure is Invalid(kUsernameRule).
Result<std::string, DomainError> normalize_username(std::string_view text);

}  // namespace dv::auth
