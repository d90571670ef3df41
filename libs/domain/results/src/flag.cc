/*
 * Converts flags to and from their stored words through one table, and ranks them by severity.
 */
#include "dv/domain/results/flag.h"

#include <array>

namespace dv::results {
namespace {

// Indexed by the enum's numeric value in both directions, so the order here must follow the
// enumerators of Flag.
constexpr std::array<std::string_view, 7> kNames{"normal",        "low",      "high", "critical_low",
                                                 "critical_high", "abnormal", "none"};

}  // namespace

std::string_view flag_name(Flag f) { return kNames[static_cast<std::size_t>(f)]; }

// The match is exact, case included: "High" is refused, and the message lists the accepted words.
Result<Flag, std::string> parse_flag(std::string_view text) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == text) return static_cast<Flag>(i);
  }
  std::string expected;
  for (auto n : kNames) {
    if (!expected.empty()) expected += ", ";
    expected += "`" + std::string(n) + "`";
  }
  return std::unexpected("flag unknown variant `" + std::string(text) + "`, expected one of " + expected);
}

int flag_severity(Flag f) {
  switch (f) {
    case Flag::critical_low:
    case Flag::critical_high: return 3;
    case Flag::low:
    case Flag::high:
    case Flag::abnormal: return 2;
    case Flag::normal: return 1;
    case Flag::none: return 0;
  }
  return 0;
}

}  // namespace dv::results
