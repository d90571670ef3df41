#include <gtest/gtest.h>

#include "dv/core/unicode.h"

namespace dv {
namespace {

TEST(Unicode, TrimsEveryWhiteSpace) {
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("\u00a0\u2003x\u3000\t\n"), "x");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim(" \u2028 "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(Unicode, CountsScalarValues) {
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("Müller"), 6u);
  EXPECT_EQ(char_count("\U0001F600x"), 2u);
}

TEST(Unicode, FullCaseMapping) {
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("müller"), "MÜLLER");
  EXPECT_EQ(to_lower("ÄBC"), "äbc");
}

}  // namespace
}  // namespace dv
