#pragma once
// Reading a UUID from JSON text: "UUID parsing failed: " and the cause.
#include "dv/core/json/decode.h"
#include "dv/core/uuid.h"

namespace dv::json {

template <>
struct Decode<Uuid> {
  static Status read(const Value& v, Uuid& out);
};

}  // namespace dv::json
