#pragma once
// Numbers in result texts: the one reading of a typed or stored result as a
// number, and the fixed-point writing of calculated values and range limits.
#include <optional>
#include <string>
#include <string_view>

namespace dv::results {

// Trims Unicode white space, drops every ",", then reads a plain decimal
// number (sign, digits with an optional point, optional exponent) and
// nothing else. Not a number, or not finite: none. "1,234.5" is 1234.5;
// "<5", "12 mg" and ", 5" are none.
std::optional<double> parse_result_number(std::string_view text);

// Fixed-point text with exactly `decimals` digits after the point (no point
// for 0), rounded from the exact binary value to the nearest, an exact tie to
// the even digit: 2.5 gives "2", 13.25 with 1 decimal gives "13.2".
std::string format_fixed(double value, unsigned decimals);

}  // namespace dv::results
