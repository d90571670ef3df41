/*
 * Encrypts and authenticates data with AES-256-GCM through OpenSSL. Sealed data is the ciphertext
 * followed by the tag; the nonce is not in it, so the caller must keep it and pass the same nonce
 * and aad to open. A nonce must never be used twice with one key. gcm_open returns an empty
 * optional for data that is too short or fails authentication, and an error if a size or an
 * OpenSSL call fails.
 */
#include "dv/app/crypto/aes_gcm.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace dv::crypto {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// The EVP calls take their lengths as int.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

Result<Bytes, CryptoError> gcm_seal(const Key256& key, GcmNonce nonce, std::span<const std::uint8_t> aad,
                                    std::span<const std::uint8_t> plaintext) {
  // The tag is included so that the sealed size also passes the check in gcm_open.
  if (!fits_int(aad.size()) || !fits_int(plaintext.size() + kGcmTagSize)) {
    return std::unexpected(CryptoError::bad_key());
  }
  Ctx ctx(EVP_CIPHER_CTX_new());
  Bytes out(plaintext.size() + kGcmTagSize);
  int len = 0;
  // The order matters: cipher, nonce length, then key and nonce, since the length must be set
  // before the nonce is read. The aad goes in before the plaintext, with no output buffer. The
  // chain stops at the first failure.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceSize), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
            (aad.empty() || EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1) &&
            (plaintext.empty() ||
             EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) == 1);
  int tail = 0;
  // The tag exists only after the final call. GCM adds no padding, so for 100 bytes of plaintext
  // the tag starts at offset 100.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &tail) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize),
                           out.data() + plaintext.size()) == 1;
  if (!ok) return std::unexpected(CryptoError::bad_key());
  return out;
}

Result<std::optional<Bytes>, CryptoError> gcm_open(const Key256& key, GcmNonce nonce,
                                                   std::span<const std::uint8_t> aad,
                                                   std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kGcmTagSize) return std::optional<Bytes>{};
  if (!fits_int(aad.size()) || !fits_int(sealed.size())) return std::unexpected(CryptoError::bad_key());
  // May be 0: a sealed empty text is just a tag, which is still checked along with the aad.
  const std::size_t body = sealed.size() - kGcmTagSize;
  Ctx ctx(EVP_CIPHER_CTX_new());
  Bytes out(body);
  int len = 0;
  // OpenSSL wants a writable tag buffer.
  std::uint8_t tag[kGcmTagSize];
  std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(body), sealed.end(), tag);
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
            (aad.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1) &&
            (body == 0 || EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(body)) == 1) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag) == 1;
  if (!ok) {
    // Wipes any plaintext already decrypted before the buffer is freed.
    OPENSSL_cleanse(out.data(), out.size());
    return std::unexpected(CryptoError::bad_key());
  }
  int tail = 0;
  // The tag is compared only in this call, so the output must not leave the function before it
  // succeeds.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + body, &tail) != 1) {
    // A tag that does not match: whatever was decrypted is not to be trusted.
    OPENSSL_cleanse(out.data(), out.size());
    return std::optional<Bytes>{};
  }
  return std::optional<Bytes>{std::move(out)};
}

}  // namespace dv::crypto
