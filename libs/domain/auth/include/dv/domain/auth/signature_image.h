#pragma once
// Checks on a signature picture before it is stored: a PNG of at most 300 KB,
// sent as a file or as strict Base64 text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dv/core/codec.h"
#include "dv/core/domain_error.h"
#include "dv/core/result.h"

namespace dv::auth {

inline constexpr std::size_t kMinSignatureBytes = 4;
inline constexpr std::size_t kMaxSignatureBytes = 307200;  // 300 KB of 1024 bytes

// 4 to 307200 bytes starting with 0x89 "PNG"; only those four bytes are
// examined. Otherwise Invalid("Signature must be a PNG under 300 KB").
Result<void, DomainError> check_signature_png(std::span<const std::uint8_t> picture);

// Drops every leading "data:image/png;base64," and decodes the rest as padded
// standard Base64 (no blanks, no line breaks). Otherwise
// Invalid("Signature image is damaged").
Result<Bytes, DomainError> decode_signature_b64(std::string_view text);

}  // namespace dv::auth
