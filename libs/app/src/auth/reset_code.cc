/*
 * Makes the challenge for a phone reset and the code that answers it, an HMAC-SHA256 keyed with
 * the support secret over the support id, a fixed label and the challenge. The same inputs give
 * the same code, so whoever holds the secret can work it out away from this computer.
 */
#include "dv/app/auth/reset_code.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

#include "dv/core/codec.h"
#include "dv/core/random.h"

namespace dv::auth {

std::string new_reset_challenge() { return base32_encode(random_bytes(kChallengeBytes), false); }

// "ab-12 cd" becomes "AB12CD", so case, spaces and dashes changed while a code is read out or
// typed do not matter.
std::string normalize_reset_code(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

Result<std::string, CryptoError> compute_reset_code(std::string_view support_id, std::string_view support_secret,
                                                    std::string_view challenge) {
  std::string message;
  message.append(support_id).append(kResetCodeLabel).append(normalize_reset_code(challenge));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  // A zero-length key still needs a valid pointer.
  static const unsigned char kNoKey = 0;
  const void* key = support_secret.empty() ? static_cast<const void*>(&kNoKey) : support_secret.data();
  if (support_secret.size() > static_cast<std::size_t>(INT_MAX) ||
      HMAC(EVP_sha256(), key, static_cast<int>(support_secret.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &mac_len) == nullptr ||
      mac_len < 7) {
    return std::unexpected(CryptoError::bad_key());
  }
  // Seven bytes are 56 bits, which fill 11 base32 characters of five bits each with one bit over;
  // the text is then cut to kResetCodeLength.
  std::string code = base32_encode(std::span<const std::uint8_t>(mac, 7), false);
  OPENSSL_cleanse(mac, sizeof mac);
  code.resize(kResetCodeLength);
  return code;
}

bool reset_code_matches(std::string_view typed, std::string_view expected) {
  std::string code = normalize_reset_code(typed);
  // Both lengths are settled first because CRYPTO_memcmp reads kResetCodeLength bytes from each
  // side; its time does not depend on where they differ.
  if (code.size() != kResetCodeLength || expected.size() != kResetCodeLength) return false;
  return CRYPTO_memcmp(code.data(), expected.data(), kResetCodeLength) == 0;
}

}  // namespace dv::auth
