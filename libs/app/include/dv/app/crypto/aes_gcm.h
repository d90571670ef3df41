#pragma once
// AES-256-GCM with a 12-byte nonce and a 16-byte tag, sealed output laid out
// as ciphertext followed by the tag.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "dv/app/crypto/key256.h"
#include "dv/core/codec.h"
#include "dv/core/crypto_error.h"
#include "dv/core/result.h"

namespace dv::crypto {

inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

using GcmNonce = std::span<const std::uint8_t, kGcmNonceSize>;

// Encrypts and authenticates plaintext and aad. Failures of the cipher
// (input too large for it, for one) are BadKey.
Result<Bytes, CryptoError> gcm_seal(const Key256& key, GcmNonce nonce, std::span<const std::uint8_t> aad,
                                    std::span<const std::uint8_t> plaintext);

// Opens ciphertext ‖ tag. No value when the input is shorter than a tag or the
// tag does not match (OpenSSL compares it in constant time); BadKey when the
// cipher itself refuses. The caller wipes the plaintext if it is secret.
Result<std::optional<Bytes>, CryptoError> gcm_open(const Key256& key, GcmNonce nonce,
                                                   std::span<const std::uint8_t> aad,
                                                   std::span<const std::uint8_t> sealed);

}  // namespace dv::crypto
