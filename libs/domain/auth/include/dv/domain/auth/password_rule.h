#pragma once
// The one rule a new password must meet. Passwords are taken exactly as typed:
// never trimmed or case-folded.
#include <cstddef>
#include <string_view>

#include "dv/core/domain_error.h"
#include "dv/core/result.h"

namespace dv::auth {

inline constexpr std::size_t kMinPasswordChars = 8;

// At least 8 Unicode code points; otherwise
// Invalid("password must be at least 8 characters").
Result<void, DomainError> validate_new_password(std::string_view password);

}  // namespace dv::auth
