/*
 * Checks a picture's size and first bytes, and separately turns Base64 text into bytes. Decoding
 * does not look at what the bytes are, so text input needs decode_signature_b64 first and then
 * check_signature_png on its result.
 */
#include "dv/domain/auth/signature_image.h"

#include <algorithm>
#include <array>

namespace dv::auth {

Result<void, DomainError> check_signature_png(std::span<const std::uint8_t> picture) {
  static constexpr std::array<std::uint8_t, 4> kPngStart{0x89, 0x50, 0x4E, 0x47};
  // The size test must come first, because first(4) is undefined on a shorter span.
  if (picture.size() < kMinSignatureBytes || picture.size() > kMaxSignatureBytes ||
      !std::ranges::equal(picture.first(kPngStart.size()), kPngStart)) {
    return std::unexpected(DomainError::invalid("Signature must be a PNG under 300 KB"));
  }
  return {};
}

Result<Bytes, DomainError> decode_signature_b64(std::string_view text) {
  static constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";
  while (text.starts_with(kDataUrlPrefix)) text.remove_prefix(kDataUrlPrefix.size());
  auto bytes = base64_decode(text);
  if (!bytes) return std::unexpected(DomainError::invalid("Signature image is damaged"));
  return std::move(*bytes);
}

}  // namespace dv::auth
