/*
 * Checks a one-line signed text of the form magic.payload.signature, with the last two parts in
 * unpadded base64url, and returns the decoded payload. verify_signed_file separates two kinds of
 * refusal: a line of the wrong shape is Malformed, and one that no given key vouches for is
 * Untrusted. signed_file_error turns either into a message for the user.
 */
#include "dv/app/updates/signed_file.h"

#include <sodium.h>

#include <string>

#include "dv/core/unicode.h"

namespace dv::updates {

ApiError signed_file_error(SignedFileRejection r) {
  return ApiError::validation(std::string(r == SignedFileRejection::Malformed ? kNotSignedPackage : kUntrustedPackage));
}

std::optional<Bytes> base64url_decode(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  // Room for each full group of 4 characters plus a partial one: 7 characters give 1 * 3 + 3 = 6
  // bytes, of which 5 are used. The resize below cuts the rest.
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t n = 0;
  // With no end pointer libsodium refuses anything it did not consume, and
  // it refuses leftover bits that are not zero.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return std::nullopt;
  }
  out.resize(n);
  return out;
}

std::string base64url_encode(std::span<const std::uint8_t> data) {
  // The length macro counts the terminating NUL: 4 bytes need 6 characters, so the buffer starts
  // at 7.
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<Bytes, SignedFileRejection> verify_signed_file(std::string_view magic, std::string_view line,
                                                      std::span<const TrustedKey> keys) {
  auto malformed = std::unexpected(SignedFileRejection::Malformed);
  line = trim(line);
  auto first = line.find('.');
  if (first == std::string_view::npos) return malformed;
  auto second = line.find('.', first + 1);
  // Exactly two dots are allowed, so "a.b" and "a.b.c.d" are both malformed. The base64url
  // alphabet has no dot, so the split is unambiguous.
  if (second == std::string_view::npos || line.find('.', second + 1) != std::string_view::npos) return malformed;
  std::string_view got_magic = line.substr(0, first);
  if (magic.size() != 6 || got_magic != magic) return malformed;
  auto payload = base64url_decode(line.substr(first + 1, second - first - 1));
  if (!payload) return malformed;
  auto signature = base64url_decode(line.substr(second + 1));
  if (!signature) return malformed;

  // A signature that decodes but has the wrong length counts as Untrusted, not Malformed.
  if (signature->size() != crypto_sign_BYTES || sodium_init() < 0) {
    return std::unexpected(SignedFileRejection::Untrusted);
  }
  // The signature covers the magic, a dot and the decoded payload bytes, not the base64 text. A
  // signature made under one magic therefore does not verify under another.
  std::string message(magic);
  message += '.';
  message.append(payload->begin(), payload->end());
  // One matching key is enough. With an empty key list every line ends as Untrusted.
  for (const TrustedKey& key : keys) {
    if (crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), key.data()) == 0) {
      return *payload;
    }
  }
  return std::unexpected(SignedFileRejection::Untrusted);
}

}  // namespace dv::updates
