// The HL7 receiver (MLLP framing, segments, acknowledgments) on any bytes,
// whole and in pieces (split_feed.h).
#include <array>
#include <string_view>

#include "split_feed.h"

namespace {

// Sample-field settings a user may type, read or not.
constexpr std::array<std::string_view, 8> kSampleFields{
    "PID-3", "MSH-10", "OBR-", "OBR", "OBRX-3", "OBR-+4", "PID-18446744073709551616", "OBX-0"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dv::analyzers;
  if (size == 0) return 0;
  VendorProfile profile = default_vendor_profile();
  profile.protocol = AnalyzerProtocol::hl7;
  if (data[0] & 1) profile.hl7_sample_field = kSampleFields[(data[0] >> 3) % kSampleFields.size()];
  if (data[0] & 2) profile.hl7_code_component = 1;
  if (data[0] & 4) profile.ignore_codes = {"GLU"};
  return fuzzing::split_feed_check(data, size, profile);
}
