#pragma once
// The detail of the analyzers' batch audit entries: {"count":n}.
#include <cstdint>

#include "dv/core/json/value.h"

namespace dv::analyzers {

inline json::Value count_detail(std::uint64_t n) { return json::Value(json::Object{{"count", json::Value(n)}}); }

}  // namespace dv::analyzers
