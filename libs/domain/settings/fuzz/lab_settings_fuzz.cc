// The lab settings readers on any text: the stored-text reader, and the
// command-argument reader over what the JSON reader accepts. Settings read
// from a stored text must read back the same from the text written for them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dv/core/json/reader.h"
#include "dv/domain/settings/lab_settings_json.h"
#include "dv/domain/settings/validate_lab_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dv::settings;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = dv::json::parse(text)) {
    if (auto from_command = lab_settings_from_value(*value)) validate_lab_settings(*from_command);
  }
  auto stored = parse_lab_settings(text);
  if (!stored) return 0;
  std::string written;
  lab_settings_to_text(*stored, written);
  auto again = parse_lab_settings(written);
  if (!again || !(*again == *stored)) std::abort();
  return 0;
}
