#pragma once
// The conventions in which one instrument's messages differ from another's:
// protocol, where the sample number and test code sit, codes to skip, and how
// its codes translate into the lab's parameter codes.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/json_error.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"

namespace dv::analyzers {

enum class AnalyzerProtocol { astm, hl7 };

std::string_view protocol_name(AnalyzerProtocol p);

constexpr record::EnumNames<AnalyzerProtocol> declare_enum(record::Of<AnalyzerProtocol>) {
  return {"AnalyzerProtocol", protocol_name, 2};
}

struct VendorProfile {
  std::string name = "Generic";
  AnalyzerProtocol protocol = AnalyzerProtocol::astm;
  // Analyzer code → the lab's parameter code; applied by ingest, not by the
  // decoders, which report the instrument's own codes.
  std::map<std::string, std::string> code_map;
  // Codes whose results the decoders drop, compared exactly with the trimmed code.
  std::vector<std::string> ignore_codes;
  // Field of the ASTM order record holding the sample number (0 is the type letter).
  std::size_t astm_sample_field = 2;
  // Component of the first repeat of the result record's field 2 holding the code.
  std::size_t astm_code_component = 3;
  // Segment and field holding the sample number, in HL7 numbering ("OBR-3").
  std::string hl7_sample_field = "OBR-3";
  // Component of OBX-3 holding the code.
  std::size_t hl7_code_component = 0;

  bool operator==(const VendorProfile&) const = default;
};

// A JSON object of texts; a key given twice keeps its last value.
struct CodeMap {
  using Value = std::map<std::string, std::string>;
  static void write(json::Writer& w, const Value& v);
  static json::Status read(const json::Value& j, Value& out);
  static std::string ts(record::TsSink&) { return "Record<string, string>"; }
};

// A field or component number (u64 in the reader's messages).
struct Position {
  using Value = std::size_t;
  static void write(json::Writer& w, Value v) { w.uinteger(v); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<std::size_t>::read(j, out); }
  static std::string ts(record::TsSink&) { return "number"; }
};

// Every key may be missing and keeps its default (so "{}" is the default
// profile); the values may also come as an array in field order.
constexpr auto declare_record(record::Of<VendorProfile>) {
  using namespace record::fields;
  using namespace record::codec;
  using V = VendorProfile;
  return record::table<V>("VendorProfile", text("name", &V::name).or_default(),
                          field<Enum<AnalyzerProtocol>>("protocol", &V::protocol).or_default(),
                          field<CodeMap>("code_map", &V::code_map).or_default(),
                          field<List<Text>>("ignore_codes", &V::ignore_codes).or_default(),
                          field<Position>("astm_sample_field", &V::astm_sample_field).or_default(),
                          field<Position>("astm_code_component", &V::astm_code_component).or_default(),
                          text("hl7_sample_field", &V::hl7_sample_field).or_default(),
                          field<Position>("hl7_code_component", &V::hl7_code_component).or_default())
      .accepting_array();
}

VendorProfile default_vendor_profile();

// Reads the stored profile text: an object whose missing keys take the
// defaults (so "{}" is the default profile), or the values as an array in
// field order.
Result<VendorProfile, JsonError> read_vendor_profile(std::string_view text);

}  // namespace dv::analyzers
