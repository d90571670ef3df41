/*
 * Derives a 256-bit key with OpenSSL's HKDF over SHA-256. The same key material, salt and info
 * give the same key again, while another info gives a different one.
 */
#include "dv/app/crypto/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace dv::crypto {

Result<Key256, CryptoError> hkdf_sha256(std::span<const std::uint8_t> key_material, std::span<const std::uint8_t> salt,
                                        std::string_view info) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
  // If the fetch failed, the context is null too, so the one check before the derivation covers
  // both.
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr,
                                                                 EVP_KDF_CTX_free);
  char digest[] = "SHA256";
  // The array holds pointers, not copies, so the digest name and the inputs must live until the
  // derivation. Length 0 lets OpenSSL measure the digest string itself.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key_material.data()),
                                        key_material.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end(),
  };
  Key256 out;
  if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), Key256::kSize, params) != 1) {
    return std::unexpected(CryptoError::bad_key());
  }
  return out;
}

}  // namespace dv::crypto
