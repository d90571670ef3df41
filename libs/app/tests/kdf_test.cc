#include <gtest/gtest.h>

#include "dv/app/crypto/kdf.h"
#include "dv/core/codec.h"

namespace dv::crypto {
namespace {

// Computed independently with the reference argon2 command-line tool:
// echo -n 'backup secret ✓' | argon2 0123456789abcdef -id -t 2 -k 256 -p 1 -l 32 -r
TEST(Kdf, Argon2idKnownAnswer) {
  auto key = derive_key("backup secret \xE2\x9C\x93", as_bytes("0123456789abcdef"), Kdf{256, 2, 1});
  ASSERT_TRUE(key);
  EXPECT_EQ(hex_encode(key->bytes()), "ba4d86807e384b30641e04f4565222830391838397478c34b032b3fa26d23990");
}

// The cost backups are made with (64 MiB, 3 passes), once:
// echo -n x | argon2 0123456789abcdef -id -t 3 -k 65536 -p 1 -l 32 -r
TEST(Kdf, BackupCostKnownAnswer) {
  EXPECT_EQ(kBackupKdf, (Kdf{65536, 3, 1}));
  auto key = derive_key("x", as_bytes("0123456789abcdef"), kBackupKdf);
  ASSERT_TRUE(key);
  EXPECT_EQ(hex_encode(key->bytes()), "7cc03fa8ab040c8e3b8b63ff7e416981a68fe2ec140b7dd5e166e29d2078d7b4");
}

TEST(Kdf, SecretAndSaltAreUsedExactly) {
  const Kdf small{64, 1, 1};
  auto a = derive_key("secret", as_bytes("saltsaltsaltsalt"), small);
  auto b = derive_key("secret ", as_bytes("saltsaltsaltsalt"), small);
  auto c = derive_key("secret", as_bytes("saltsaltsaltsalT"), small);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);
  EXPECT_NE(*a, *c);
  EXPECT_EQ(*a, *derive_key("secret", as_bytes("saltsaltsaltsalt"), small));
}

TEST(Kdf, RefusedParametersAreHashErrors) {
  struct Case {
    Kdf kdf;
    std::string_view salt;
  };
  const Case cases[] = {
      {{64, 1, 0}, "saltsaltsaltsalt"},  // no lanes
      {{64, 0, 1}, "saltsaltsaltsalt"},  // no passes
      {{4, 1, 1}, "saltsaltsaltsalt"},   // less memory than 8 KiB per lane
      {{64, 1, 1}, "short"},             // salt under 8 bytes
  };
  for (const auto& c : cases) {
    auto key = derive_key("secret", as_bytes(c.salt), c.kdf);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().kind, CryptoError::Kind::Hash);
    EXPECT_FALSE(key.error().text.empty());
    EXPECT_TRUE(display(key.error()).starts_with("password hashing: "));
  }
}

}  // namespace
}  // namespace dv::crypto
