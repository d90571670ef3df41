/*
 * Derives a 256-bit key from a secret and a salt with Argon2id, reporting a failure as a
 * CryptoError that carries argon2's own message text.
 */
#include "dv/app/crypto/kdf.h"

#include <argon2.h>

#include <limits>

namespace dv::crypto {

Result<Key256, CryptoError> derive_key(std::string_view secret, std::span<const std::uint8_t> salt, const Kdf& kdf) {
  // Argon2 keeps lengths in 32 bits, so larger inputs are refused before the call.
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (secret.size() > kMax) return std::unexpected(CryptoError::hash(argon2_error_message(ARGON2_PWD_TOO_LONG)));
  if (salt.size() > kMax) return std::unexpected(CryptoError::hash(argon2_error_message(ARGON2_SALT_TOO_LONG)));
  Key256 key;
  int rc = argon2id_hash_raw(kdf.t, kdf.m_kib, kdf.p, secret.data(), secret.size(), salt.data(), salt.size(),
                             key.data(), Key256::kSize);
  if (rc != ARGON2_OK) return std::unexpected(CryptoError::hash(argon2_error_message(rc)));
  return key;
}

}  // namespace dv::crypto
