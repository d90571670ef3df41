#pragma once
// The conventions in which one instrument's messages differ from another's:
// protocol, where the sample number and test code sit, codes to skip, and how
// its codes translate into the lab's parameter codes.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/json_error.h"
#include "dv/core/result.h"

namespace dv::analyzers {

enum class AnalyzerProtocol { astm, hl7 };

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

VendorProfile default_vendor_profile();

// Reads the stored profile text: an object whose missing keys take the
// defaults (so "{}" is the default profile), or the values as an array in
// field order.
Result<VendorProfile, JsonError> read_vendor_profile(std::string_view text);

}  // namespace dv::analyzers

namespace dv::json {

template <>
struct Decode<analyzers::VendorProfile> {
  static Status read(const Value& v, analyzers::VendorProfile& out);
};

}  // namespace dv::json
