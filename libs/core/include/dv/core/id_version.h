#pragma once
// A record's id and the version the client saw, sent as [id, version]: what
// an edit names.
#include <cstdint>
#include <string>

#include "dv/core/json/decode.h"
#include "dv/core/record/ts.h"
#include "dv/core/uuid.h"

namespace dv {

struct IdVersion {
  Uuid id;
  std::int64_t version = 0;
  bool operator==(const IdVersion&) const = default;
};

}  // namespace dv

namespace dv::json {

template <>
struct Decode<IdVersion> {
  static Status read(const Value& v, IdVersion& out);
};

}  // namespace dv::json

namespace dv::record {

template <>
struct Ts<IdVersion> {
  static std::string type(TsSink&) { return "[string, number]"; }
};

}  // namespace dv::record
