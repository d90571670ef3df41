// The strict JSON reader on any bytes. A text it accepts must survive being
// written back and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = dv::json::parse(text);
  if (!value) return 0;
  std::string written = dv::json::to_string(*value);
  auto again = dv::json::parse(written);
  if (!again || !(*again == *value)) std::abort();
  return 0;
}
