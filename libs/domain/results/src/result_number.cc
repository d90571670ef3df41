/*
 * Turns result text into a double and a double into text with fixed decimals. Parsing first trims
 * the text and drops commas, then checks it against a strict grammar, and only then lets
 * from_chars convert it. Text that is not wholly a number gives no value.
 */
#include "dv/domain/results/result_number.h"

#include <array>
#include <charconv>
#include <cmath>

#include "dv/core/unicode.h"

namespace dv::results {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The grammar alone: [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits].
bool is_plain_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // Counts digits on both sides of the point, so "5." and ".5" pass and "." fails.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::optional<double> parse_result_number(std::string_view text) {
  std::string s;
  for (char c : trim(text)) {
    if (c != ',') s += c;
  }
  // Keeps out "inf" and "nan", which from_chars would take. A match has at least one digit, so
  // front() below has a character to read.
  if (!is_plain_number(s)) return std::nullopt;
  // from_chars takes no leading "+".
  const char* first = s.data() + (s.front() == '+' ? 1 : 0);
  const char* last = s.data() + s.size();
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double: a magnitude below one underflows to zero, anything
    // larger is not a finite number.
    long double wide = 0;
    auto [wptr, wec] = std::from_chars(first, last, wide, std::chars_format::general);
    // When even long double cannot hold the number, the sign of the exponent decides.
    const bool tiny = wec == std::errc{} ? std::fabs(wide) < 1
                                         : s.find("e-") != std::string::npos || s.find("E-") != std::string::npos;
    if (!tiny) return std::nullopt;
    return s.front() == '-' ? -0.0 : 0.0;
  }
  if (ec != std::errc{} || ptr != last || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string format_fixed(double value, unsigned decimals) {
  // The largest double has 309 integer digits; 255 decimals, sign and point.
  std::array<char, 640> buf;
  auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed,
                                 static_cast<int>(decimals));
  // More decimals than the buffer can hold give an empty string.
  if (ec != std::errc{}) return {};
  return std::string(buf.data(), ptr);
}

}  // namespace dv::results
