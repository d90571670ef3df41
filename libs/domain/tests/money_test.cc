/*
 * Checks that format_money turns a whole number of paise into text with two decimals, a leading
 * minus and no grouping. The cases run to both int64 ends, where the lowest value has no positive
 * counterpart.
 */
#include "dv/domain/billing/money.h"

#include <gtest/gtest.h>

#include <limits>

namespace dv::billing {
namespace {

TEST(Money, Format) {
  struct Case {
    std::int64_t paise;
    const char* text;
  };
  for (auto c : {
           Case{0, "0.00"},
           Case{5, "0.05"},
           Case{-5, "-0.05"},
           Case{150, "1.50"},
           Case{150000, "1500.00"},
           Case{-250, "-2.50"},
           Case{123456789, "1234567.89"},
           Case{std::numeric_limits<std::int64_t>::max(), "92233720368547758.07"},
           Case{std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08"},
       }) {
    EXPECT_EQ(format_money(c.paise), c.text) << c.paise;
  }
}

}  // namespace
}  // namespace dv::billing
