#include <gtest/gtest.h>

#include "dv/app/backup/key_wrap.h"
#include "dv/core/codec.h"

namespace dv::backup {
namespace {

using crypto::Kdf;
using crypto::Key256;

// Cheap cost for tests; the layout is the same at any cost.
constexpr Kdf kSmall{256, 2, 1};

Key256 counting_key() {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  return Key256(b);
}

// A slot built independently: the key-encryption key from the argon2 tool,
// sealed with Python's AES-GCM under the label "DV-BMK01", nonce a0..ab, data
// key 00..1f.
constexpr std::string_view kSecret = "backup secret \xE2\x9C\x93";
constexpr std::string_view kSalt = "30313233343536373839616263646566";
constexpr std::string_view kWrapped =
    "oKGio6Slpqeoqaqryvyd/R1PZoYiHJw6uWi+2Kdq8HqFGRUvVsh/Nx3occwh9wKo2QUpYUDVC5/X9jWL";
// The same, sealing only 31 bytes.
constexpr std::string_view kWrapped31 =
    "oKGio6Slpqeoqaqryvyd/R1PZoYiHJw6uWi+2Kdq8HqFGRUvVsh/Nx3ocbSs789GRdwm3y3P6gNzq5w=";

TEST(KeyWrap, OpensASlotMadeElsewhere) {
  auto key = unwrap_data_key(kSalt, kWrapped, kSecret, kSmall);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->has_value());
  EXPECT_EQ(**key, counting_key());
}

// Whether the secret opens the slot; any error fails the test.
bool opens(std::string_view salt, std::string_view wrapped, std::string_view secret, const Kdf& kdf) {
  auto r = unwrap_data_key(salt, wrapped, secret, kdf);
  EXPECT_TRUE(r) << (r ? "" : display_backup_error(r.error()));
  return r && r->has_value();
}

TEST(KeyWrap, WhatDoesNotOpenASlot) {
  EXPECT_FALSE(opens(kSalt, kWrapped, "backup secret", kSmall));
  EXPECT_FALSE(opens(kSalt, kWrapped, std::string(kSecret) + " ", kSmall));
  EXPECT_FALSE(opens(kSalt, kWrapped, kSecret, Kdf{256, 3, 1}));
  std::string tampered(kWrapped);
  tampered[20] = tampered[20] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(opens(kSalt, tampered, kSecret, kSmall));
  // 27 bytes: too short to hold a nonce and a tag.
  EXPECT_FALSE(opens(kSalt, base64_encode(Bytes(27, 7)), kSecret, kSmall));
}

TEST(KeyWrap, MalformedSlotsAreNotABackup) {
  const auto not_a_backup = std::unexpected(BackupError::not_a_backup());
  EXPECT_EQ(unwrap_data_key("3031323", kWrapped, kSecret, kSmall), not_a_backup);       // odd length
  EXPECT_EQ(unwrap_data_key("zz" + std::string(kSalt.substr(2)), kWrapped, kSecret, kSmall), not_a_backup);
  EXPECT_EQ(unwrap_data_key("3031323334353637383961626364656 6", kWrapped, kSecret, kSmall), not_a_backup);
  EXPECT_EQ(unwrap_data_key(kSalt, kWrapped.substr(0, 79), kSecret, kSmall), not_a_backup);
  EXPECT_EQ(unwrap_data_key(kSalt, std::string(kWrapped) + "\n", kSecret, kSmall), not_a_backup);
  EXPECT_EQ(unwrap_data_key(kSalt, kWrapped31, kSecret, kSmall), not_a_backup);  // opens, but not 32 bytes
}

TEST(KeyWrap, RefusedCostIsACryptoError) {
  auto r = unwrap_data_key(kSalt, kWrapped, kSecret, Kdf{256, 2, 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, BackupError::Kind::Crypto);
  EXPECT_EQ(std::get<CryptoError>(r.error().cause).kind, CryptoError::Kind::Hash);
  auto w = wrap_data_key(kSecret, Kdf{0, 2, 1}, counting_key());
  ASSERT_FALSE(w);
  EXPECT_EQ(std::get<CryptoError>(w.error().cause).kind, CryptoError::Kind::Hash);
}

TEST(KeyWrap, RoundTripWithFreshSaltAndNonce) {
  const Key256 data_key = counting_key();
  auto a = wrap_data_key("h\xC3\xA9llo w\xC3\xB6rld", kSmall, data_key);
  auto b = wrap_data_key("h\xC3\xA9llo w\xC3\xB6rld", kSmall, data_key);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->salt.size(), 32u);
  EXPECT_EQ(a->wrapped.size(), 80u);
  EXPECT_EQ(a->salt, hex_encode(*hex_decode(a->salt)));  // lower-case hex
  EXPECT_EQ(a->wrapped.find('='), std::string::npos);
  EXPECT_NE(a->salt, b->salt);
  EXPECT_NE(a->wrapped.substr(0, 16), b->wrapped.substr(0, 16));  // nonces differ
  std::string upper_salt = a->salt;
  for (auto& c : upper_salt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(opens(upper_salt, a->wrapped, "h\xC3\xA9llo w\xC3\xB6rld", kSmall));  // hex of either case
  for (const auto& slot : {*a, *b}) {
    auto key = unwrap_data_key(slot.salt, slot.wrapped, "h\xC3\xA9llo w\xC3\xB6rld", kSmall);
    ASSERT_TRUE(key && key->has_value());
    EXPECT_EQ(**key, data_key);
  }
}

}  // namespace
}  // namespace dv::backup
