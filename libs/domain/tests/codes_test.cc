#include "dv/domain/catalog/codes.h"

#include <gtest/gtest.h>

namespace dv::catalog {
namespace {

struct Case {
  std::string input;
  std::string output;
};

TEST(Codes, MadeFromNames) {
  for (const auto& c : {
           Case{"Complete Blood Count", "CBC"},
           Case{"Haemoglobin", "HAEMOGLOBIN"},
           Case{"Vitamin B12", "VB"},
           Case{"25-OH Vitamin D", "T2OVD"},
           Case{"HbA1c", "HBA1C"},
           Case{"M\u00FCller Test", "MLT"},  // ü separates words
           Case{std::string(18, '7'), "T" + std::string(15, '7')},
           Case{"---", "T"},
           Case{"", "T"},
           Case{"\u00C4\u00D6\u00DC", "T"},
           Case{"Thyroidstimulatinghormone", "THYROIDSTIMULATI"},
           Case{"a b c d e f g h i j k l m n o p q r", "ABCDEFGHIJKLMNOP"},
           Case{"1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7", "T123456789012345"},
           Case{"  lipid   profile ", "LP"},
           Case{"_x_", "X"},  // "_" is no letter or digit of a word
       }) {
    EXPECT_EQ(make_code_from_name(c.input), c.output) << c.input;
  }
}

TEST(Codes, Normalised) {
  for (const auto& c : {
           Case{"cbc", "CBC"},
           Case{"  lft_2 ", "LFT_2"},
           Case{"A", "A"},
           Case{"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
           Case{"ABCDEFGHIJKLMNOPQ", ""},
           Case{"1ABC", ""},
           Case{"_ABC", ""},
           Case{"AB-C", ""},
           Case{"AB C", ""},
           Case{"   ", ""},
           Case{"\u00C9CG", ""},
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
