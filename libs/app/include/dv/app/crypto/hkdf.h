#pragma once
// HKDF-SHA256 (RFC 5869): a 32-byte key from key material, a salt and a label.
#include <cstdint>
#include <span>
#include <string_view>

#include "dv/app/crypto/key256.h"
#include "dv/core/crypto_error.h"
#include "dv/core/result.h"

namespace dv::crypto {

// BadKey when OpenSSL cannot derive (it never should for these sizes).
Result<Key256, CryptoError> hkdf_sha256(std::span<const std::uint8_t> key_material, std::span<const std::uint8_t> salt,
                                        std::string_view info);

}  // namespace dv::crypto
