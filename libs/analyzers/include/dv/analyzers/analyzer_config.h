#pragma once
// An analyzer as the settings screen edits it. The profile and the transport
// travel and are stored as JSON text exactly as the client sent them; these
// readers turn the texts into values when they are needed.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "dv/analyzers/transport_config.h"
#include "dv/analyzers/vendor_profile.h"
#include "dv/core/api_error.h"
#include "dv/core/json/decode.h"
#include "dv/core/json_error.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::analyzers {

// The `input` of a save: all four keys required, others ignored.
struct AnalyzerInput {
  std::string name;
  std::string profile;    // JSON text of a VendorProfile
  std::string transport;  // JSON text of a TransportConfig
  bool active = true;
};

constexpr auto declare_record(record::Of<AnalyzerInput>) {
  using namespace record::fields;
  return record::table<AnalyzerInput>("AnalyzerInput", text("name", &AnalyzerInput::name),
                                      text("profile", &AnalyzerInput::profile),
                                      text("transport", &AnalyzerInput::transport),
                                      boolean("active", &AnalyzerInput::active));
}

// One stored analyzer as the commands answer it.
struct AnalyzerRow {
  Uuid id;
  std::int64_t version = 1;
  std::string name;
  std::string profile;
  std::string transport;
  bool active = true;
};

constexpr auto declare_record(record::Of<AnalyzerRow>) {
  using namespace record::fields;
  return record::table<AnalyzerRow>("AnalyzerRow", id("id", &AnalyzerRow::id),
                                    integer("version", &AnalyzerRow::version), text("name", &AnalyzerRow::name),
                                    text("profile", &AnalyzerRow::profile),
                                    text("transport", &AnalyzerRow::transport),
                                    boolean("active", &AnalyzerRow::active));
}

// {"id":…,"version":…,"name":…,"profile":"<text>","transport":"<text>","active":…}
std::string analyzer_row_json(const AnalyzerRow& row);

// An object with `kind` "serial" or "tcp_listen" and every key of that
// variant (or, as the reader allows, the kind and the values in an array).
Result<TransportConfig, JsonError> read_transport_config(std::string_view text);

// Validation "Name is required" for a name that is blank after trimming
// (Unicode white space, no-break spaces included).
Result<void> check_analyzer_name(std::string_view name);

// Both texts read, the profile first: Validation "Profile JSON: …" or
// "Connection JSON: …" with the reader's message and place.
Result<std::pair<VendorProfile, TransportConfig>> parse_analyzer_config(std::string_view profile_text,
                                                                        std::string_view transport_text);

}  // namespace dv::analyzers

namespace dv::json {

template <>
struct Decode<analyzers::TransportConfig> {
  static Status read(const Value& v, analyzers::TransportConfig& out);
};

}  // namespace dv::json
