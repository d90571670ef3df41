/*
 * Reads the command line into LaunchOptions from left to right, skipping argv[0], and stops at the
 * first error with a text that names the culprit. When an option is repeated, the later value
 * wins.
 */
#include "dv/platform/launch_options.h"

#include <charconv>
#include <string_view>

namespace dv::platform {
namespace {

// The whole text must be the number: "80x" stops at the x and fails, as does a value too large for
// T.
template <class T>
bool parse_number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

Result<LaunchOptions, std::string> parse_launch_options(int argc, const char* const* argv) {
  LaunchOptions out;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Advances the loop's own i, so the value is not read again as an option.
    auto value = [&]() -> Result<std::string_view, std::string> {
      if (i + 1 >= argc) return std::unexpected("option " + std::string(arg) + " needs a value");
      return std::string_view(argv[++i]);
    };
    if (arg == "--headless") {
      out.headless = true;
    } else if (arg == "--port") {
      auto v = DV_TRY(value());
      if (!parse_number(v, out.port)) return std::unexpected("invalid port: " + std::string(v));
    } else if (arg == "--handover") {
      auto v = DV_TRY(value());
      if (!parse_number(v, out.handover_fd) || out.handover_fd < 0) {
        return std::unexpected("invalid handover descriptor: " + std::string(v));
      }
    } else {
      return std::unexpected("unknown option: " + std::string(arg));
    }
  }
  return out;
}

}  // namespace dv::platform
