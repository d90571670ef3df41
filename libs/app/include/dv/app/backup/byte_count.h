#pragma once
// A size in bytes as the answers send it: a whole number up to 2^64 - 1.
#include <cstdint>
#include <string>

#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/ts.h"

namespace dv::backup {

struct ByteCount {
  using Value = std::uint64_t;
  static void write(json::Writer& w, Value v) { w.uinteger(v); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<std::uint64_t>::read(j, out); }
  static std::string ts(record::TsSink&) { return "number"; }
};

}  // namespace dv::backup
