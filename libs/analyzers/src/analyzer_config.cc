/*
 * Turns the stored texts of an analyzer's settings into checked values. parse_analyzer_config
 * reads the profile and then the connection, and turns a JSON error in either into a validation
 * error whose prefix tells which text was bad. The connection goes through the TransportConfig
 * decoder at the end, which picks the variant by the "kind" key.
 */
#include "dv/analyzers/analyzer_config.h"

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/core/unicode.h"

namespace dv::analyzers {

std::string analyzer_row_json(const AnalyzerRow& row) { return record::json_text(row); }

Result<TransportConfig, JsonError> read_transport_config(std::string_view text) {
  return json::from_text<TransportConfig>(text);
}

Result<void> check_analyzer_name(std::string_view name) {
  if (trim(name).empty()) return std::unexpected(ApiError::validation("Name is required"));
  return {};
}

Result<std::pair<VendorProfile, TransportConfig>> parse_analyzer_config(std::string_view profile_text,
                                                                        std::string_view transport_text) {
  // The profile is read first, so when both texts are bad only the profile's error is reported.
  auto profile = read_vendor_profile(profile_text);
  if (!profile) return std::unexpected(ApiError::validation("Profile JSON: " + profile.error().display()));
  auto transport = read_transport_config(transport_text);
  if (!transport) return std::unexpected(ApiError::validation("Connection JSON: " + transport.error().display()));
  return std::pair{std::move(*profile), std::move(*transport)};
}

}  // namespace dv::analyzers

namespace dv::json {

Status Decode<analyzers::TransportConfig>::read(const Value& v, analyzers::TransportConfig& out) {
  auto tagged = DV_TRY(TaggedUnion::read(v, "kind", {"serial", "tcp_listen"}, "internally tagged enum TransportConfig"));
  // The index follows the order of the names listed above: "serial" is 0 and "tcp_listen" is 1, so
  // reordering that list would swap the two branches.
  if (tagged.index() == 0) {
    analyzers::Serial s;
    DV_TRY(RecordReader(tagged.body(), "struct variant TransportConfig::Serial", true)
               .field("port", s.port)
               .field("baud", s.baud)
               .field("data_bits", s.data_bits)
               .field("parity", s.parity)
               .field("stop_bits", s.stop_bits)
               .finish());
    // Assigned only once every field has been read; an earlier error returns through DV_TRY and
    // leaves out as it was.
    out = std::move(s);
    return {};
  }
  analyzers::TcpListen t;
  DV_TRY(RecordReader(tagged.body(), "struct variant TransportConfig::TcpListen", true)
             .field("bind", t.bind)
             .field("port", t.port)
             .field("allowed_peers", t.allowed_peers)
             .finish());
  out = std::move(t);
  return {};
}

}  // namespace dv::json
