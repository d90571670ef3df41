/*
 * Checks the base64, base32, hex and Z85 codecs against fixed vectors, malformed text and random
 * data. A refused input gives a result that tests false, so comparing a result with the expected
 * value checks success and content at once. The refusals hold the base64 and base32 decoders to
 * one canonical spelling, while hex is read in either letter case.
 */
#include <gtest/gtest.h>

#include "dv/core/codec.h"
#include "dv/core/random.h"

namespace dv {
namespace {

Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

// RFC 4648 test vectors.
TEST(Codec, Rfc4648Vectors) {
  struct Case {
    const char* in;
    const char* b64;
    const char* b32;
    const char* hex;
  };
  for (auto c : {Case{"", "", "", ""}, Case{"f", "Zg==", "MY======", "66"}, Case{"fo", "Zm8=", "MZXQ====", "666f"},
                 Case{"foo", "Zm9v", "MZXW6===", "666f6f"}, Case{"foob", "Zm9vYg==", "MZXW6YQ=", "666f6f62"},
                 Case{"fooba", "Zm9vYmE=", "MZXW6YTB", "666f6f6261"},
                 Case{"foobar", "Zm9vYmFy", "MZXW6YTBOI======", "666f6f626172"}}) {
    auto in = b(c.in);
    EXPECT_EQ(base64_encode(in), c.b64);
    EXPECT_EQ(base64_decode(c.b64), in);
    EXPECT_EQ(base32_encode(in, true), c.b32);
    EXPECT_EQ(base32_decode(c.b32, true), in);
    std::string unpadded = c.b32;
    // Cuts the padding: in "MZXQ====" the last other character is at index 3, so the erase starts
    // at 4. With no other character, npos + 1 wraps to 0 and the whole string goes.
    unpadded.erase(unpadded.find_last_not_of('=') + 1);
    EXPECT_EQ(base32_encode(in, false), unpadded);
    EXPECT_EQ(base32_decode(unpadded, false), in);
    EXPECT_EQ(hex_encode(in), c.hex);
    EXPECT_EQ(hex_decode(c.hex), in);
  }
}

TEST(Codec, RefusesNonCanonicalInput) {
  // "Zh==" has the right shape, but h is 33, whose low four bits are not zero. They belong to no
  // byte, so only "Zg==" may stand for "f".
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zh==", "Zm9v\n", "Zm 9", "Zg==Zg==", "Zm9=v", "====", "Zm8"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
  for (const char* bad : {"MY=====", "my======", "MZ======", "M1======", "MZXW6YQ"}) {
    EXPECT_FALSE(base32_decode(bad, true)) << bad;
  }
  // Lengths 1, 3 and 6 leave 5 or more bits over after the last whole byte, so no encoder ends
  // there.
  for (const char* bad : {"M", "MZX", "MZXW6Y", "MZ", "MY======"}) {
    EXPECT_FALSE(base32_decode(bad, false)) << bad;
  }
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
  EXPECT_EQ(hex_decode("ABcd"), (Bytes{0xab, 0xcd}));
}

TEST(Codec, Z85) {
  // The published Z85 test vector (ZeroMQ RFC 32).
  Bytes hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), hello);
  // Z85 turns 4 bytes into 5 characters, so 3 bytes or 4 characters make no whole group.
  EXPECT_FALSE(z85_encode(Bytes{1, 2, 3}));
  EXPECT_FALSE(z85_decode("Hell"));
  EXPECT_FALSE(z85_decode("Hello~orld"));
  EXPECT_FALSE(z85_decode("#####"));  // above 2^32
  auto key = random_bytes(16);
  auto text = z85_encode(key);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 20u);
  EXPECT_EQ(z85_decode(*text), key);
}

TEST(Codec, RandomRoundTrips) {
  // Lengths 0 to 39 meet every remainder of the 3-byte base64 and 5-byte base32 groups.
  for (std::size_t n = 0; n < 40; ++n) {
    auto data = random_bytes(n);
    EXPECT_EQ(base64_decode(base64_encode(data)), data);
    EXPECT_EQ(base32_decode(base32_encode(data, false), false), data);
    EXPECT_EQ(base32_decode(base32_encode(data, true), true), data);
    EXPECT_EQ(hex_decode(hex_encode(data)), data);
  }
}

}  // namespace
}  // namespace dv
