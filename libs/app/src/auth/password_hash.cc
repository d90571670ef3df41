/*
 * Hashes passwords with Argon2id and checks them against stored text. The encoded form carries its
 * own salt and cost settings, so a stored hash can still be checked after the kPassword constants
 * change.
 */
#include "dv/app/auth/password_hash.h"

#include <argon2.h>

#include <limits>

#include "dv/core/random.h"

namespace dv::auth {

Result<std::string, CryptoError> hash_password(std::string_view password) {
  // Argon2 takes lengths as 32-bit numbers; a longer password is refused rather than cut.
  if (password.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(CryptoError::hash(argon2_error_message(ARGON2_PWD_TOO_LONG)));
  }
  auto salt = random_bytes(kPasswordSaltBytes);
  std::string encoded(argon2_encodedlen(kPasswordPasses, kPasswordMemoryKib, kPasswordLanes, kPasswordSaltBytes,
                                        kPasswordTagBytes, Argon2_id),
                      '\0');
  int rc = argon2id_hash_encoded(kPasswordPasses, kPasswordMemoryKib, kPasswordLanes, password.data(),
                                 password.size(), salt.data(), salt.size(), kPasswordTagBytes, encoded.data(),
                                 encoded.size());
  if (rc != ARGON2_OK) return std::unexpected(CryptoError::hash(argon2_error_message(rc)));
  // argon2_encodedlen counts the closing NUL, which must go: verify_password rejects stored text
  // that contains one.
  if (auto end = encoded.find('\0'); end != std::string::npos) encoded.resize(end);
  return encoded;
}

bool verify_password(std::string_view password, std::string_view stored) {
  argon2_type type;
  if (stored.starts_with("$argon2id$")) {
    type = Argon2_id;
  } else if (stored.starts_with("$argon2i$")) {
    type = Argon2_i;
  } else if (stored.starts_with("$argon2d$")) {
    type = Argon2_d;
  } else {
    return false;
  }
  // The library reads a C string: an embedded NUL would cut the stored text
  // short and let a truncated string stand for the whole.
  if (stored.find('\0') != std::string_view::npos) return false;
  if (password.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  std::string encoded(stored);
  return argon2_verify(encoded.c_str(), password.data(), password.size(), type) == ARGON2_OK;
}

std::string_view dummy_password_hash() {
  // login checks against this for unknown names. Its m, t and p set the cost of that check, so
  // they have to follow the kPassword constants if those change.
  return "$argon2id$v=19$m=19456,t=2,p=1$ZHYtZHVtbXlzYWx0$3vqwiIj9jASnr32BiEluZPNYpl6DOgt5oZCTz/P02Vw";
}

}  // namespace dv::auth
