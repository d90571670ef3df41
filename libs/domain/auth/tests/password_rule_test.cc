/*
 * Tests the length rule around its limit and the form in which a refusal leaves the domain layer.
 */
#include <gtest/gtest.h>

#include "dv/core/api_error.h"
#include "dv/core/store_error.h"
#include "dv/domain/auth/password_rule.h"

namespace dv::auth {
namespace {

TEST(PasswordRule, CountsCodePointsOfTheTextAsTyped) {
  struct Case {
    std::string password;
    bool ok;
  };
  // Byte length and character count differ on purpose: the seven "é" take 14 bytes and must still
  // fail, while eight four-byte characters, 32 bytes, must pass.
  const Case cases[] = {
      {"1234567", false},
      {"12345678", true},
      {"        ", true},                                   // blanks count, nothing is trimmed
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false},  // 7 x "é", 14 bytes
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true},
      {"\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91"
       "\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91",
       true},  // 8 four-byte characters
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_new_password(c.password).has_value(), c.ok) << c.password;
  }
}

TEST(PasswordRule, RefusalReachesTheUserAsValidation) {
  auto r = validate_new_password("short");
  ASSERT_FALSE(r);
  // The domain error converts to an ApiError here, and its message has to survive unchanged.
  ApiError api = r.error();
  EXPECT_EQ(api, ApiError::validation("password must be at least 8 characters"));
}

}  // namespace
}  // namespace dv::auth
