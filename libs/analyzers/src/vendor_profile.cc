#include "dv/analyzers/vendor_profile.h"

#include "dv/core/json/reader.h"

namespace dv::analyzers {

VendorProfile default_vendor_profile() { return VendorProfile{}; }

Result<VendorProfile, JsonError> read_vendor_profile(std::string_view text) {
  return json::from_text<VendorProfile>(text);
}

}  // namespace dv::analyzers

namespace dv::json {
namespace {

Status read_protocol(const Value& v, analyzers::AnalyzerProtocol& out) {
  std::size_t index = 0;
  DV_TRY(read_variant(v, {"astm", "hl7"}, index));
  out = index == 0 ? analyzers::AnalyzerProtocol::astm : analyzers::AnalyzerProtocol::hl7;
  return {};
}

// A JSON object of texts; a key given twice keeps its last value.
Status read_code_map(const Value& v, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  out.clear();
  for (const auto& [key, value] : v.as_object()) {
    std::string mapped;
    DV_TRY(json::read(value, mapped));
    out.insert_or_assign(key, std::move(mapped));
  }
  return {};
}

}  // namespace

Status Decode<analyzers::VendorProfile>::read(const Value& v, analyzers::VendorProfile& out) {
  out = analyzers::default_vendor_profile();
  return RecordReader(v, "struct VendorProfile", true)
      .field_or_default("name", out.name)
      .field_with("protocol", true, [&out](const Value& f) { return read_protocol(f, out.protocol); })
      .field_with("code_map", true, [&out](const Value& f) { return read_code_map(f, out.code_map); })
      .field_or_default("ignore_codes", out.ignore_codes)
      .field_or_default("astm_sample_field", out.astm_sample_field)
      .field_or_default("astm_code_component", out.astm_code_component)
      .field_or_default("hl7_sample_field", out.hl7_sample_field)
      .field_or_default("hl7_code_component", out.hl7_code_component)
      .finish();
}

}  // namespace dv::json
