/*
 * Exercises the text helpers on input where bytes, characters and ASCII rules part ways.
 */
#include <gtest/gtest.h>

#include "dv/core/unicode.h"

namespace dv {
namespace {

TEST(Unicode, TrimsEveryWhiteSpace) {
  EXPECT_EQ(trim("  a b  "), "a b");
  // No-break, em and ideographic spaces must go as well as tab and newline, so an ASCII-only trim
  // would fail here.
  EXPECT_EQ(trim("\u00a0\u2003x\u3000\t\n"), "x");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim(" \u2028 "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(Unicode, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8(""));
  // One, two and four byte sequences in a single text.
  EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("caf\xE9"));          // Latin-1
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // cut short
}

TEST(Unicode, CountsScalarValues) {
  EXPECT_EQ(char_count("abc"), 3u);
  // The "ü" takes two bytes, so a byte count would give 7.
  EXPECT_EQ(char_count("Müller"), 6u);
  EXPECT_EQ(char_count("\U0001F600x"), 2u);
}

TEST(Unicode, FullCaseMapping) {
  // Upper-casing can lengthen a text: "ß" becomes "SS", so six letters turn into seven.
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("müller"), "MÜLLER");
  EXPECT_EQ(to_lower("ÄBC"), "äbc");
}

}  // namespace
}  // namespace dv
