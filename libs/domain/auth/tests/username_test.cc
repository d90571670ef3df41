/*
 * Checks that usernames are trimmed, lower-cased and held to one rule on length and characters,
 * with a single error for every breach.
 */
#include <gtest/gtest.h>

#include "dv/domain/auth/username.h"

namespace dv::auth {
namespace {

TEST(Username, NormalFormIsTrimmedAndLowerCase) {
  EXPECT_EQ(normalize_username("  Dr.Rao_2 \t"), "dr.rao_2");
  EXPECT_EQ(normalize_username("abc"), "abc");
  EXPECT_EQ(normalize_username(std::string(32, 'z')), std::string(32, 'z'));
  EXPECT_EQ(login_name_form(" ADMIN "), "admin");
}

TEST(Username, RuleFailuresShareOneMessage) {
  // Lengths 2 and 33 sit just outside the 3 to 32 range, and the all-space name has nothing left
  // once trimmed.
  for (std::string bad : {std::string("ab"), std::string(33, 'a'), std::string("dr-rao"), std::string("rao@lab"),
                          std::string("dr rao"), std::string("ren\xC3\xA9"), std::string("   "), std::string("")}) {
    EXPECT_EQ(normalize_username(bad), std::unexpected(DomainError::invalid("username: 3-32 letters, digits, . or _")))
        << bad;
  }
}

}  // namespace
}  // namespace dv::auth
