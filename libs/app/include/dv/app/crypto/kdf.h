#pragma once
// Argon2id key derivation: a 32-byte key from a secret text and a salt.
#include <cstdint>
#include <span>
#include <string_view>

#include "dv/app/crypto/key256.h"
#include "dv/core/crypto_error.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"

namespace dv::crypto {

// Argon2id cost: memory in KiB, passes, lanes.
struct Kdf {
  std::uint32_t m_kib = 0;
  std::uint32_t t = 0;
  std::uint32_t p = 0;

  bool operator==(const Kdf&) const = default;
};

// {"m_kib":…,"t":…,"p":…} in backup headers and the key record, or the three
// numbers as an array; each a u32.
constexpr auto declare_record(record::Of<Kdf>) {
  using namespace record::fields;
  return record::table<Kdf>("Kdf", u32("m_kib", &Kdf::m_kib), u32("t", &Kdf::t), u32("p", &Kdf::p)).accepting_array();
}

// What this build derives backup keys with (64 MiB, 3 passes, 1 lane).
inline constexpr Kdf kBackupKdf{65536, 3, 1};

// Argon2id version 19 over the secret's bytes exactly as given, no secret key
// and no associated data, 32 bytes out. Parameters or input that Argon2
// refuses fail with CryptoError Hash carrying its message.
Result<Key256, CryptoError> derive_key(std::string_view secret, std::span<const std::uint8_t> salt, const Kdf& kdf);

}  // namespace dv::crypto
