/*
 * Tests AES-256-GCM sealing and opening. One test compares sealed bytes with fixed known answers,
 * and the other seals a message and checks that it no longer opens once the sealed bytes, label,
 * nonce, key or length differ. Both use opened, which separates a refused input from a failure of
 * the cipher itself.
 */
#include <gtest/gtest.h>

#include "dv/app/crypto/aes_gcm.h"

namespace dv::crypto {
namespace {

// Dereferences without a check, so pass valid hex only.
Bytes unhex(std::string_view h) { return *hex_decode(h); }

const std::array<std::uint8_t, kGcmNonceSize> kZeroNonce{};

// The opened plaintext, or nothing for a refused input; the cipher itself
// must never fail here.
std::optional<Bytes> opened(const Key256& key, GcmNonce nonce, std::span<const std::uint8_t> aad,
                            std::span<const std::uint8_t> sealed) {
  // The outer result tells whether the cipher ran, the inner optional whether the input was
  // accepted. EXPECT_TRUE keeps a cipher failure from passing as a refusal.
  auto r = gcm_open(key, nonce, aad, sealed);
  EXPECT_TRUE(r);
  return r ? *r : std::nullopt;
}

// Published AES-256-GCM vectors with an all-zero key and nonce.
TEST(AesGcm, KnownAnswers) {
  Key256 zero;
  // With no plaintext the output is the tag alone: 32 hex digits, or 16 bytes. The 16-byte block
  // below gives 32 bytes.
  auto empty = gcm_seal(zero, kZeroNonce, {}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(hex_encode(*empty), "530f8afbc74536b9a963b4f1c4cb738b");

  const Bytes block(16, 0);
  auto one = gcm_seal(zero, kZeroNonce, {}, block);
  ASSERT_TRUE(one);
  EXPECT_EQ(hex_encode(*one), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
  EXPECT_EQ(opened(zero, kZeroNonce, {}, *one), std::optional<Bytes>(block));
}

TEST(AesGcm, AnyChangeIsRefused) {
  const Bytes key_bytes = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Key256 key(std::span<const std::uint8_t, 32>(key_bytes.data(), 32));
  std::array<std::uint8_t, kGcmNonceSize> nonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Bytes aad = {'l', 'a', 'b', 'e', 'l'};
  const Bytes plain = {'s', 'e', 'c', 'r', 'e', 't', ' ', 'd', 'a', 't', 'a'};
  const Bytes sealed = *gcm_seal(key, nonce, aad, plain);
  // Nothing but the tag is added to the 11 bytes of plaintext.
  ASSERT_EQ(sealed.size(), plain.size() + kGcmTagSize);
  EXPECT_EQ(opened(key, nonce, aad, sealed), std::optional<Bytes>(plain));

  const std::optional<Bytes> refused;
  for (std::size_t i = 0; i < sealed.size(); ++i) {  // every byte of ciphertext and tag
    Bytes bad = sealed;
    // One flipped bit per round, on a fresh copy, so each position is tested alone.
    bad[i] ^= 0x01;
    EXPECT_EQ(opened(key, nonce, aad, bad), refused) << "byte " << i;
  }
  // The label differs only in the case of its last letter.
  EXPECT_EQ(opened(key, nonce, Bytes{'l', 'a', 'b', 'e', 'L'}, sealed), refused);
  EXPECT_EQ(opened(key, nonce, {}, sealed), refused);
  auto other_nonce = nonce;
  other_nonce[0] ^= 0x80;
  EXPECT_EQ(opened(key, other_nonce, aad, sealed), refused);
  EXPECT_EQ(opened(Key256{}, nonce, aad, sealed), refused);
  EXPECT_EQ(opened(key, nonce, aad, std::span(sealed).first(sealed.size() - 1)), refused);
  // Shorter than a tag, so there is no room for any ciphertext; this must be refused by length.
  EXPECT_EQ(opened(key, nonce, aad, std::span(sealed).first(kGcmTagSize - 1)), refused);
}

}  // namespace
}  // namespace dv::crypto
