/*
 * Gives protocols their text names and reads vendor profiles from JSON, with code maps kept as
 * objects of strings.
 */
#include "dv/analyzers/vendor_profile.h"

#include "dv/core/json/reader.h"

namespace dv::analyzers {

std::string_view protocol_name(AnalyzerProtocol p) { return p == AnalyzerProtocol::hl7 ? "hl7" : "astm"; }

void CodeMap::write(json::Writer& w, const Value& v) {
  w.begin_object();
  for (const auto& [key, mapped] : v) {
    w.key(key);
    w.string(mapped);
  }
  w.end_object();
}

json::Status CodeMap::read(const json::Value& v, Value& out) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  // Emptied before the entries are read, so a value that is not a string leaves out partly filled
  // rather than as it was.
  out.clear();
  for (const auto& [key, value] : v.as_object()) {
    std::string mapped;
    DV_TRY(json::read(value, mapped));
    out.insert_or_assign(key, std::move(mapped));
  }
  return {};
}

VendorProfile default_vendor_profile() { return VendorProfile{}; }

Result<VendorProfile, JsonError> read_vendor_profile(std::string_view text) {
  return json::from_text<VendorProfile>(text);
}

}  // namespace dv::analyzers
