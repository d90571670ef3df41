#pragma once
// The judgement of one result value. Stored in results.flag and sent in JSON
// as the lower-case names.
#include <string>
#include <string_view>

#include "dv/core/record/codecs.h"
#include "dv/core/result.h"

namespace dv::results {

enum class Flag { normal, low, high, critical_low, critical_high, abnormal, none };

// "normal", "low", "high", "critical_low", "critical_high", "abnormal", "none".
std::string_view flag_name(Flag f);

// Exact, case-sensitive match; otherwise "flag unknown variant `{text}`,
// expected one of `normal`, … `none`".
Result<Flag, std::string> parse_flag(std::string_view text);

// critical 3; low, high, abnormal 2; normal 1; none 0.
int flag_severity(Flag f);

constexpr record::EnumNames<Flag> declare_enum(record::Of<Flag>) { return {"Flag", flag_name, 7}; }

}  // namespace dv::results
