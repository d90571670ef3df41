#pragma once
// The strict JSON text reader: one value, optional white space around it,
// nesting at most kMaxDepth levels, reported with the place of the fault.
#include <string_view>

#include "dv/core/json/value.h"
#include "dv/core/json_error.h"
#include "dv/core/result.h"

namespace dv::json {

inline constexpr int kMaxDepth = 128;

Result<Value, JsonError> parse(std::string_view text);

}  // namespace dv::json
