#pragma once
// Codes of tests, packages and parameters: trimmed, upper-cased, 1 to 16
// characters, an ASCII letter first, then ASCII letters, digits or "_".
#include <string>
#include <string_view>

#include "dv/core/domain_error.h"
#include "dv/core/result.h"

namespace dv::catalog {

// The accepted code, or Invalid "code must start with a letter and use A-Z,
// 0-9, _ (max 16)".
Result<std::string, DomainError> normalize_code(std::string_view text);

// A code from the initials of a name's words (Complete Blood Count: CBC), or
// from its one word (HAEMOGLOBIN); "T" in front when it would not start with
// a letter. Never fails.
std::string make_code_from_name(std::string_view name);

}  // namespace dv::catalog
