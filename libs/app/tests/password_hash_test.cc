#include <gtest/gtest.h>

#include <regex>

#include "dv/app/auth/password_hash.h"

namespace dv::auth {
namespace {

// Made with the reference argon2 command-line tool, so these check our
// reading of the PHC form against an independent implementation.
TEST(PasswordHash, VerifiesStringsMadeElsewhere) {
  struct Case {
    const char* stored;
    const char* password;
  };
  const Case cases[] = {
      {"$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$iPOQ5f2O21FsjnBvo1AiFcDuSXciCnKUrXFO+yfgNoM",
       "correct horse battery"},
      // Other cost, two lanes, a 16-byte tag and a non-ASCII password.
      {"$argon2id$v=19$m=4096,t=1,p=2$YW5vdGhlcnNhbHQxMjM0NQ$kD0MYurZkoCzk9bd3TZFQQ", "p\xC3\xA4sswörd \xE2\x9C\x93"},
      // Argon2i, as an older store might hold.
      {"$argon2i$v=19$m=1024,t=3,p=1$bGVnYWN5c2FsdHZhbHVlIQ$+BWZCGyIswRJGV+G6CyAaDzAFBVOR83GiRUPzLoQogI",
       "legacy-password"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(verify_password(c.password, c.stored)) << c.stored;
    EXPECT_FALSE(verify_password(std::string(c.password) + " ", c.stored)) << c.stored;
    EXPECT_FALSE(verify_password("wrong password", c.stored)) << c.stored;
  }
}

TEST(PasswordHash, FreshHashesUseTheStoredFormAndASaltEach) {
  const std::string password = "  eight spaces?  ";
  auto first = hash_password(password);
  auto second = hash_password(password);
  ASSERT_TRUE(first && second);
  const std::regex form(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
  EXPECT_TRUE(std::regex_match(*first, form)) << *first;
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(verify_password(password, *first));
  EXPECT_TRUE(verify_password(password, *second));
  EXPECT_FALSE(verify_password("eight spaces?", *first));  // never trimmed
}

TEST(PasswordHash, AnythingButAPhcStringIsAWrongPassword) {
  const std::string good =
      "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$iPOQ5f2O21FsjnBvo1AiFcDuSXciCnKUrXFO+yfgNoM";
  const std::string pw = "correct horse battery";
  for (const std::string& bad : {std::string(), std::string("correct horse battery"), std::string("$argon2id$"),
                                 good.substr(0, good.size() - 10), "$argon2x" + good.substr(9),
                                 "$scrypt$" + good.substr(10), good + std::string(1, '\0') + "tail",
                                 std::string("$argon2id$v=19$m=19456,t=2,p=1$!!!!$iPOQ5f2O21FsjnBvo1AiFcDuSXciCnKUrXFO+yfgNoM")}) {
    EXPECT_FALSE(verify_password(pw, bad)) << bad;
  }
  // A NUL inside the stored text must not make a shortened string count.
  const std::string cut = good.substr(0, 31) + std::string(1, '\0') + good.substr(31);
  EXPECT_FALSE(verify_password(pw, cut));
}

TEST(PasswordHash, DummyHashCostsWhatARealOneCosts) {
  const std::string_view dummy = dummy_password_hash();
  EXPECT_EQ(dummy.size(), 91u);
  EXPECT_TRUE(dummy.starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  // It parses (so unknown names run a full verification) and is a real hash.
  EXPECT_TRUE(verify_password("dummy-never-used", dummy));
  EXPECT_FALSE(verify_password("admin", dummy));
}

}  // namespace
}  // namespace dv::auth
