// The stored report snapshot reader on any text. A snapshot it accepts must
// read back the same from the text written for it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dv/domain/results/report_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dv::results;
  auto report = parse_report_snapshot({reinterpret_cast<const char*>(data), size});
  if (!report) return 0;
  auto again = parse_report_snapshot(report_data_to_text(*report));
  if (!again || !(*again == *report)) std::abort();
  return 0;
}
