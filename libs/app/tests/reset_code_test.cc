#include <gtest/gtest.h>

#include "dv/app/auth/reset_code.h"

namespace dv::auth {
namespace {

// Computed independently (Python's hmac and base64 modules) with the same
// layout: HMAC-SHA-256(secret, id ‖ "DVRESET" ‖ challenge), first 7 bytes in
// Base32, first 10 characters.
constexpr std::string_view kId = "DV-0042-\xC3\x89" "CLAIR";
constexpr std::string_view kSecret = "s3cr3t support key";
constexpr std::string_view kChallenge = "K7QXZ2AB";
constexpr std::string_view kCode = "KRYW62UY2O";

TEST(ResetCode, KnownAnswer) {
  EXPECT_EQ(kResetCodeLabel.size(), 7u);
  EXPECT_EQ(compute_reset_code(kId, kSecret, kChallenge), std::string(kCode));
  // The challenge is normalised before it enters the HMAC.
  EXPECT_EQ(compute_reset_code(kId, kSecret, "k7qx-z2ab"), std::string(kCode));
  EXPECT_NE(compute_reset_code(kId, "s3cr3t support keY", kChallenge), std::string(kCode));
  EXPECT_NE(compute_reset_code("DV-0043-\xC3\x89" "CLAIR", kSecret, kChallenge), std::string(kCode));
  EXPECT_NE(compute_reset_code(kId, kSecret, "K7QXZ2AC"), std::string(kCode));
  auto empty_secret = compute_reset_code(kId, "", kChallenge);
  ASSERT_TRUE(empty_secret);
  EXPECT_EQ(empty_secret->size(), kResetCodeLength);
}

TEST(ResetCode, TypedCodesAreNormalisedThenMatchedWhole) {
  struct Case {
    std::string typed;
    bool matches;
  };
  const Case cases[] = {
      {"KRYW62UY2O", true},
      {"kryw62uy2o", true},
      {"KRYW6 2UY2O", true},
      {" kryw6-2uy2o ", true},
      {"KRYW6\xE2\x80\x94" "2UY2O", true},  // a non-ASCII dash is dropped
      {"KRYW62UY2OA", false},           // one more letter
      {"KRYW62UY2O7", false},           // one more digit
      {"KRYW62UY2", false},
      {"KRYW62UY2P", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reset_code_matches(c.typed, kCode), c.matches) << c.typed;
  EXPECT_EQ(normalize_reset_code(" ab-c\xC3\xA9 9_z!"), "ABC9Z");
}

TEST(ResetChallenge, EightBase32Characters) {
  for (int i = 0; i < 20; ++i) {
    auto c = new_reset_challenge();
    ASSERT_EQ(c.size(), 8u);
    for (char ch : c) EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= '2' && ch <= '7')) << c;
    EXPECT_EQ(normalize_reset_code(c), c);
  }
}

}  // namespace
}  // namespace dv::auth
