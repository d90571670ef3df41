#pragma once
// JSON readers of the core value types that records carry: identifiers as
// UUID text, Sex as its lower-case name.
#include "dv/core/json/decode.h"
#include "dv/core/sex.h"
#include "dv/core/uuid.h"

namespace dv::json {

template <>
struct Decode<Uuid> {
  static Status read(const Value& v, Uuid& out);
};

template <>
struct Decode<Sex> {
  static Status read(const Value& v, Sex& out);
};

}  // namespace dv::json
