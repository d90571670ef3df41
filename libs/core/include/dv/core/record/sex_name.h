#pragma once
// A sex by its lower-case name, in JSON and in the column. A stored text that
// is no name fails the way parse_sex words it.
#include <string>

#include "dv/core/record/codecs.h"
#include "dv/core/sex.h"

namespace dv::record::codec {

struct SexName {
  using Value = Sex;
  static constexpr Stored stored = Stored::Text;
  static void write(json::Writer& w, Value v) { w.string(sex_text(v)); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<Sex>::read(j, out); }
  static Converted<Value> from_stored(const std::string& raw);
  static std::string to_stored(Value v) { return std::string(sex_text(v)); }
  static std::string ts(TsSink& s);
};

}  // namespace dv::record::codec
