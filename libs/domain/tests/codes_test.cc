/*
 * Pins down the two ways to a catalogue code: made from a name, which yields a usable code for
 * each input here, even an empty one, and normalised from typed text, which can fail.
 */
#include "dv/domain/catalog/codes.h"

#include <gtest/gtest.h>

namespace dv::catalog {
namespace {

struct CodeCase {
  std::string input;
  std::string output;
};

// Several words give their first characters, a single word is kept whole, and the result is cut at
// 16. A leading digit gets a "T" in front: "25-OH Vitamin D" gives 2, O, V, D and so "T2OVD". The
// "T" counts towards the 16, leaving room for 15 sevens.
TEST(Codes, MadeFromNames) {
  for (const auto& c : {
           CodeCase{"Complete Blood Count", "CBC"},
           CodeCase{"Haemoglobin", "HAEMOGLOBIN"},
           CodeCase{"Vitamin B12", "VB"},
           CodeCase{"25-OH Vitamin D", "T2OVD"},
           CodeCase{"HbA1c", "HBA1C"},
           CodeCase{"M\u00FCller Test", "MLT"},  // ü separates words
           CodeCase{std::string(18, '7'), "T" + std::string(15, '7')},
           CodeCase{"---", "T"},
           CodeCase{"", "T"},
           CodeCase{"\u00C4\u00D6\u00DC", "T"},
           CodeCase{"Thyroidstimulatinghormone", "THYROIDSTIMULATI"},
           CodeCase{"a b c d e f g h i j k l m n o p q r", "ABCDEFGHIJKLMNOP"},
           CodeCase{"1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7", "T123456789012345"},
           CodeCase{"  lipid   profile ", "LP"},
           CodeCase{"_x_", "X"},  // "_" is no letter or digit of a word
       }) {
    EXPECT_EQ(make_code_from_name(c.input), c.output) << c.input;
  }
}

// An empty output marks input that must be refused. Sixteen characters pass and seventeen do not.
TEST(Codes, Normalised) {
  for (const auto& c : {
           CodeCase{"cbc", "CBC"},
           CodeCase{"  lft_2 ", "LFT_2"},
           CodeCase{"A", "A"},
           CodeCase{"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
           CodeCase{"ABCDEFGHIJKLMNOPQ", ""},
           CodeCase{"1ABC", ""},
           CodeCase{"_ABC", ""},
           CodeCase{"AB-C", ""},
           CodeCase{"AB C", ""},
           CodeCase{"   ", ""},
           CodeCase{"\u00C9CG", ""},
       }) {
    auto code = normalize_code(c.input);
    if (c.output.empty()) {
      ASSERT_FALSE(code) << c.input;
      EXPECT_EQ(code.error(), DomainError::invalid("code must start with a letter and use A-Z, 0-9, _ (max 16)"));
    } else {
      ASSERT_TRUE(code) << c.input;
      EXPECT_EQ(*code, c.output);
    }
  }
}

}  // namespace
}  // namespace dv::catalog
