#pragma once
// The stored form of a password: one Argon2id hash as a PHC string
// ("$argon2id$v=19$m=19456,t=2,p=1$<salt>$<tag>").
#include <cstdint>
#include <string>
#include <string_view>

#include "dv/core/crypto_error.h"
#include "dv/core/result.h"

namespace dv::auth {

inline constexpr std::uint32_t kPasswordMemoryKib = 19456;
inline constexpr std::uint32_t kPasswordPasses = 2;
inline constexpr std::uint32_t kPasswordLanes = 1;
inline constexpr std::size_t kPasswordSaltBytes = 16;
inline constexpr std::size_t kPasswordTagBytes = 32;

// A fresh hash with a fresh random salt; the text is hashed exactly as given.
// Failures are CryptoError Hash with Argon2's message.
Result<std::string, CryptoError> hash_password(std::string_view password);

// True when stored is a PHC string of Argon2id, Argon2i or Argon2d that the
// password matches; its own version, cost and salt apply. Anything that does
// not parse is simply false.
bool verify_password(std::string_view password, std::string_view stored);

// A hash with the stored hashes' algorithm and cost, for sign-in to verify
// against when the name is unknown, so that both cases cost the same.
std::string_view dummy_password_hash();

}  // namespace dv::auth
