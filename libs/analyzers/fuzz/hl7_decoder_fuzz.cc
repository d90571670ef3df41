// The HL7 receiver (MLLP framing, segments, acknowledgments) on any bytes,
// whole and in pieces (split_feed.h).
#include "split_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dv::analyzers;
  if (size == 0) return 0;
  VendorProfile profile = default_vendor_profile();
  profile.protocol = AnalyzerProtocol::hl7;
  if (data[0] & 1) profile.hl7_sample_field = "PID-3";
  if (data[0] & 2) profile.hl7_code_component = 1;
  if (data[0] & 4) profile.ignore_codes = {"GLU"};
  return fuzzing::split_feed_check(data, size, profile);
}
