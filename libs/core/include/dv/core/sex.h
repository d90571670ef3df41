#pragma once
#include <string_view>

#include "dv/core/domain_error.h"
#include "dv/core/result.h"

namespace dv {

enum class Sex { Male, Female, Other };

std::string_view sex_text(Sex s);
// Reads a stored sex text; only the exact lower-case names are accepted.
Result<Sex, DomainError> parse_sex(std::string_view text);

}  // namespace dv
