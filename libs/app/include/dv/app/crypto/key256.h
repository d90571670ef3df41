#pragma once
// 32 bytes of key material that are overwritten with zeros when they go out of
// scope, so no copy of a key outlives its use in freed memory.
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dv::crypto {

class Key256 {
 public:
  static constexpr std::size_t kSize = 32;

  Key256() = default;
  explicit Key256(std::span<const std::uint8_t, kSize> bytes) { std::copy(bytes.begin(), bytes.end(), bytes_.begin()); }
  Key256(const Key256&) = default;
  Key256& operator=(const Key256&) = default;
  ~Key256() { wipe(); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }
  void wipe() { OPENSSL_cleanse(bytes_.data(), kSize); }

  // Constant-time comparison.
  bool operator==(const Key256& other) const { return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), kSize) == 0; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace dv::crypto
