// Reading a Tavrosk test list. Its reader's messages are never shown: any
// failure makes the file "not a test list".
#include "dv/app/catalog/tavrosk_list.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/reader.h"

namespace dv::json {

template <>
struct Decode<catalog::TvRange> {
  static Status read(const Value& v, catalog::TvRange& out) {
    return RecordReader(v, "struct TvRange", true)
        .field_or_default("sex", out.sex)
        .field_or_default("ageMinYears", out.age_min_years)
        .field_or_default("ageMaxYears", out.age_max_years)
        .field_or_default("normalMin", out.normal_min)
        .field_or_default("normalMax", out.normal_max)
        .field_or_default("normalValue", out.normal_value)
        .finish();
  }
};

template <>
struct Decode<catalog::TvParam> {
  static Status read(const Value& v, catalog::TvParam& out) {
    return RecordReader(v, "struct TvParam", true)
        .field_or_default("name", out.name)
        .field_or_default("unit", out.unit)
        .field_or_default("normalValue", out.normal_value)
        .field_or_default("normalMin", out.normal_min)
        .field_or_default("normalMax", out.normal_max)
        .field_or_default("criticalMin", out.critical_min)
        .field_or_default("criticalMax", out.critical_max)
        .field_or_default("ranges", out.ranges)
        .field_or_default("formula", out.formula)
        .field_or_default("remarks", out.remarks)
        .finish();
  }
};

template <>
struct Decode<catalog::TvTest> {
  static Status read(const Value& v, catalog::TvTest& out) {
    if (v.is_string()) {  // a bare test name
      out.name = v.as_string();
      return {};
    }
    return RecordReader(v, "struct TvTest", true)
        .field_or_default("name", out.name)
        .field_or_default("price", out.price)
        .field_or_default("gstRate", out.gst_rate)
        .field_or_default("tatMinutes", out.tat_minutes)
        .field_or_default("category", out.category)
        .field_or_default("sampleType", out.sample_type)
        .field_or_default("method", out.method)
        .field_or_default("parameters", out.parameters)
        .finish();
  }
};

}  // namespace dv::json

namespace dv::catalog {

std::optional<std::vector<TvTest>> read_tavrosk_list(std::string_view text) {
  // The JSON reader would pass over a byte order mark; the list has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto list = json::from_text<std::vector<TvTest>>(text);
  if (!list) return std::nullopt;
  return std::move(*list);
}

}  // namespace dv::catalog
