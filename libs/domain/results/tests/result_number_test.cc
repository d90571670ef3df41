/*
 * Tests which texts count as a number and how numbers are written with fixed decimals, up to the
 * longest output possible.
 */
#include "dv/domain/results/result_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv::results {
namespace {

// Outer blanks may be Unicode spaces, but a space inside, as in "1 000", is refused. Commas are
// dropped wherever they stand, so "1,2,3" is 123. Too large a number gives no value, while one too
// small for a double gives 0.
TEST(ParseResultNumber, ReadsPlainDecimalsOnly) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"1,234.5", 1234.5}, {" 7 ", 7},   {"5.", 5},          {".5", 0.5},         {"1e3", 1000},
      {"+2", 2},           {"-0.25", -0.25}, {"1E-2", 0.01}, {"\u00a012\u2003", 12}, {"1,2,3", 123},
      {"<5", {}},          {"12 mg", {}}, {"", {}},          {", 5", {}},         {".", {}},
      {"1e", {}},          {"inf", {}},  {"NaN", {}},        {"1e400", {}},       {"- 5", {}},
      {"0x10", {}},        {"1 000", {}}, {"1e-400", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_result_number(c.text), c.want) << c.text;
  }
}

// The double nearest to 1.005 lies just below it, so two decimals give "1.00". 0.125 and 0.375 are
// exact, so they are true ties.
TEST(FormatFixed, RoundsTheExactBinaryValueTiesToEven) {
  struct Case {
    double value;
    unsigned decimals;
    const char* want;
  } cases[] = {
      {2.5, 0, "2"},       {3.5, 0, "4"},      {13.25, 1, "13.2"}, {13.35, 1, "13.3"},  // 13.35 is below the tie
      {0.125, 2, "0.12"},  {0.375, 2, "0.38"}, {4, 1, "4.0"},      {120, 0, "120"},
      {1.005, 2, "1.00"},  {-2.5, 0, "-2"},    {200.0 / 50.0, 1, "4.0"}, {1e21, 0, "1000000000000000000000"},
      {0.1, 20, "0.10000000000000000555"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_fixed(c.value, c.decimals), c.want) << c.value << " " << c.decimals;
  }
}

TEST(FormatFixed, TakesUpTo255DecimalsAndTheLargestValues) {
  const std::string tiny = format_fixed(5e-324, 255);
  // "0." and 255 decimals make 257 characters.
  EXPECT_EQ(tiny.size(), 257u);
  EXPECT_EQ(tiny.substr(0, 2), "0.");
  const std::string huge = format_fixed(-std::numeric_limits<double>::max(), 255);
  // Sign, integer digits, point and decimals add up to 566 characters, which must fit the buffer
  // in format_fixed.
  EXPECT_EQ(huge.size(), 1 + 309 + 1 + 255u);
}

}  // namespace
}  // namespace dv::results
