#include "dv/domain/catalog/ref_range.h"

#include "dv/core/json/core_types.h"

namespace dv::catalog {

void write_ref_range(json::Writer& w, const RefRange& r) {
  w.begin_object();
  w.key("sex");
  if (r.sex) {
    w.string(sex_text(*r.sex));
  } else {
    w.null();
  }
  w.key("age_min_days").uinteger(r.age_min_days);
  w.member("age_max_days", r.age_max_days);
  w.member("low", r.low);
  w.member("high", r.high);
  w.member("critical_low", r.critical_low);
  w.member("critical_high", r.critical_high);
  w.member("display_text", r.display_text);
  w.end_object();
}

Result<std::vector<RefRange>, JsonError> read_ref_ranges(const json::Value& v) {
  return json::read_as<std::vector<RefRange>>(v);
}

}  // namespace dv::catalog

namespace dv::json {

Status Decode<catalog::RefRange>::read(const Value& v, catalog::RefRange& r) {
  r = {};
  return RecordReader(v, "struct RefRange", true)
      .optional("sex", r.sex)
      .field("age_min_days", r.age_min_days)
      .optional("age_max_days", r.age_max_days)
      .optional("low", r.low)
      .optional("high", r.high)
      .optional("critical_low", r.critical_low)
      .optional("critical_high", r.critical_high)
      .optional("display_text", r.display_text)
      .finish();
}

}  // namespace dv::json
