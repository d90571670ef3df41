#pragma once
// How the catalogue's own values travel and sit in their columns. A stored
// catalogue value that cannot be read is worded "Conversion error at index:
// N, <reason>", as the catalogue's loads have always worded it.
#include <cstdint>
#include <string>
#include <string_view>

#include "dv/core/record/codecs.h"
#include "dv/core/record/sex_name.h"
#include "dv/core/sex.h"
#include "dv/domain/catalog/result_kind.h"

namespace dv::catalog {

struct CatalogColumn {
  static std::string conversion_text(int index, std::string_view reason);
};

// A u32 column; a value outside it: "integer 4294967296 out of range for u32".
struct CatalogU32 : record::codec::U32, CatalogColumn {
  static record::Converted<Value> from_stored(std::int64_t raw);
};

// A range's sex by its lower-case name; a stored text that is no name fails
// as parse_sex words it.
struct RangeSex : record::codec::SexName, CatalogColumn {};

// A parameter's result kind: its tagged object in JSON, the same object's
// compact text in the column.
struct ResultKindCodec : CatalogColumn {
  using Value = ResultKind;
  static constexpr record::Stored stored = record::Stored::Text;
  static void write(json::Writer& w, const Value& v) { write_result_kind_object(w, v); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<ResultKind>::read(j, out); }
  static record::Converted<Value> from_stored(const std::string& raw);
  static std::string to_stored(const Value& v) { return result_kind_text(v); }
  static std::string ts(record::TsSink& s);
};

}  // namespace dv::catalog
