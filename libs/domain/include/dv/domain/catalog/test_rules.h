#pragma once
// The one gate every test passes before it is saved: limits, codes,
// parameter names, result kinds, formulas and reference ranges. The first
// rule that fails gives one Validation error; nothing is written before.
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/api_error.h"
#include "dv/core/domain_error.h"
#include "dv/core/result.h"
#include "dv/domain/catalog/inputs.h"
#include "dv/domain/catalog/ref_range.h"

namespace dv::catalog {

// Checks the test and normalises it in place: trimmed names, upper-case
// codes (made from the name when blank), blank parameter codes and formulas
// removed, formulas trimmed. On failure the input may be partly normalised.
Result<void, ApiError> validate_test_input(TestSave& input);

// The trimmed name, or Invalid "Parameter name is required (max 80
// characters, no braces)".
Result<std::string, DomainError> validate_parameter_name(std::string_view text);

Result<void, ApiError> validate_ranges(const std::vector<RefRange>& ranges);

// Validation "{prefix}: {message}".
ApiError prefixed_validation_error(std::string_view prefix, std::string_view message);

}  // namespace dv::catalog
