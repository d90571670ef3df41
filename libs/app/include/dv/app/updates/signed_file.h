#pragma once
// A signed line: "MAGIC.payload.signature", payload and signature in URL-safe
// Base64 without padding, the signature an Ed25519 signature of the maker
// over the magic, "." and the payload bytes. Verification is strict (libsodium):
// small-order keys and R points and non-canonical S are refused.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dv/core/api_error.h"
#include "dv/core/codec.h"
#include "dv/core/result.h"

namespace dv::updates {

using TrustedKey = std::array<std::uint8_t, 32>;

enum class SignedFileRejection {
  Malformed,  // not a signed line of the expected magic
  Untrusted,  // no trusted key verifies the signature
};

inline constexpr std::string_view kNotSignedPackage = "This is not a signed update package";
inline constexpr std::string_view kUntrustedPackage = "This update is not signed by a trusted key";

// Validation with the rejection's text.
ApiError signed_file_error(SignedFileRejection r);

// URL-safe Base64 without padding; none for padding, another alphabet or
// non-zero trailing bits.
std::optional<Bytes> base64url_decode(std::string_view text);
std::string base64url_encode(std::span<const std::uint8_t> data);

// White space at both ends is ignored; the keys are tried in order and the
// first that verifies wins. Answers the payload.
Result<Bytes, SignedFileRejection> verify_signed_file(std::string_view magic, std::string_view line,
                                                      std::span<const TrustedKey> keys);

}  // namespace dv::updates
