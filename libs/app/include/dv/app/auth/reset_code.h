#pragma once
// The admin reset by challenge: the installation shows a short challenge, the
// support contact answers with a code computed from it with the support
// secret, and the code typed back is checked here. The support identifier and
// secret come from the secret store; they are never part of the program.
#include <cstddef>
#include <string>
#include <string_view>

#include "dv/core/crypto_error.h"
#include "dv/core/result.h"

namespace dv::auth {

inline constexpr std::size_t kChallengeBytes = 5;  // 8 Base32 characters
inline constexpr std::size_t kResetCodeLength = 10;
// Separates the support identifier from the challenge in the code's input;
// the support side uses the same 7 bytes.
inline constexpr std::string_view kResetCodeLabel = "DVRESET";

// 5 bytes of the secure random source in Base32 (RFC 4648, no padding).
std::string new_reset_challenge();

// Keeps the ASCII letters and digits of the text, in order, upper-cased.
std::string normalize_reset_code(std::string_view text);

// HMAC-SHA-256 keyed with the support secret over support id ‖ label ‖
// normalised challenge; the first 7 bytes in Base32 without padding, cut to
// 10 characters.
Result<std::string, CryptoError> compute_reset_code(std::string_view support_id, std::string_view support_secret,
                                                    std::string_view challenge);

// The typed code, normalised, must be exactly the 10 characters of the
// expected code; compared in constant time.
bool reset_code_matches(std::string_view typed, std::string_view expected);

}  // namespace dv::auth
