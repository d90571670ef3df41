#include "dv/storage/cipher_pages.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <string>

namespace dv::storage {
namespace {

constexpr std::size_t kIvSize = 16;
constexpr std::size_t kHmacSize = 64;
constexpr std::uint8_t kHmacSaltMask = 0x3a;
constexpr int kHmacKeyIterations = 2;
static_assert(kIvSize + kHmacSize == kCipherReserve);
constexpr std::string_view kDatabaseMagic{"SQLite format 3\0", 16};

StoreError failure(const char* what) { return StoreError::sqlite(std::string("page cipher: ") + what); }

}  // namespace

CipherSalt cipher_salt_of(std::span<const std::uint8_t> first_page) {
  CipherSalt salt{};
  std::copy_n(first_page.begin(), std::min(first_page.size(), salt.size()), salt.begin());
  return salt;
}

CipherPages::~CipherPages() { OPENSSL_cleanse(key_.data(), key_.size()); }

Result<CipherPages, StoreError> CipherPages::make(DatabaseKey key, const CipherSalt& salt, std::uint32_t page_size) {
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) {
    return std::unexpected(failure("page size out of range"));
  }
  CipherPages c;
  std::copy(key.begin(), key.end(), c.key_.begin());
  c.salt_ = salt;
  c.page_size_ = page_size;

  c.encrypt_.reset(EVP_CIPHER_CTX_new());
  c.decrypt_.reset(EVP_CIPHER_CTX_new());
  if (!c.encrypt_ || !c.decrypt_ ||
      EVP_EncryptInit_ex(c.encrypt_.get(), EVP_aes_256_cbc(), nullptr, c.key_.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(c.encrypt_.get(), 0) != 1 ||
      EVP_DecryptInit_ex(c.decrypt_.get(), EVP_aes_256_cbc(), nullptr, c.key_.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(c.decrypt_.get(), 0) != 1) {
    return std::unexpected(failure("the cipher could not start"));
  }

  CipherSalt hmac_salt = salt;
  for (auto& b : hmac_salt) b ^= kHmacSaltMask;
  std::array<std::uint8_t, 32> hmac_key{};
  const bool derived = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(c.key_.data()), static_cast<int>(c.key_.size()),
                                         hmac_salt.data(), static_cast<int>(hmac_salt.size()), kHmacKeyIterations,
                                         EVP_sha512(), static_cast<int>(hmac_key.size()), hmac_key.data()) == 1;
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free);
  c.mac_.reset(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  char digest[] = "SHA512";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  const bool keyed = derived && c.mac_ && EVP_MAC_init(c.mac_.get(), hmac_key.data(), hmac_key.size(), params) == 1;
  OPENSSL_cleanse(hmac_key.data(), hmac_key.size());
  if (!keyed) return std::unexpected(failure("the HMAC could not start"));
  return c;
}

Result<void, StoreError> CipherPages::page_hmac(std::uint32_t pgno, std::span<const std::uint8_t> signed_bytes,
                                                std::uint8_t* out) {
  const std::uint8_t page_number[4] = {static_cast<std::uint8_t>(pgno), static_cast<std::uint8_t>(pgno >> 8),
                                       static_cast<std::uint8_t>(pgno >> 16), static_cast<std::uint8_t>(pgno >> 24)};
  std::unique_ptr<EVP_MAC_CTX, MacFree> mac(EVP_MAC_CTX_dup(mac_.get()));
  std::size_t made = 0;
  if (!mac || EVP_MAC_update(mac.get(), signed_bytes.data(), signed_bytes.size()) != 1 ||
      EVP_MAC_update(mac.get(), page_number, sizeof page_number) != 1 ||
      EVP_MAC_final(mac.get(), out, &made, kHmacSize) != 1 || made != kHmacSize) {
    return std::unexpected(failure("the HMAC failed"));
  }
  return {};
}

Result<void, StoreError> CipherPages::encrypt(std::uint32_t pgno, std::span<const std::uint8_t> plain,
                                              std::span<std::uint8_t> out) {
  if (plain.size() != page_size_ || out.size() != page_size_ || pgno == 0) {
    return std::unexpected(failure("page of the wrong size"));
  }
  // Page 1 begins with the file's salt, in the clear.
  const std::size_t from = pgno == 1 ? kCipherSaltSize : 0;
  const std::size_t body = page_size_ - kCipherReserve - from;
  std::uint8_t* iv = out.data() + page_size_ - kCipherReserve;
  if (RAND_bytes(iv, static_cast<int>(kIvSize)) != 1) return std::unexpected(failure("no random IV"));
  int n = 0, tail = 0;
  if (EVP_EncryptInit_ex(encrypt_.get(), nullptr, nullptr, nullptr, iv) != 1 ||
      EVP_EncryptUpdate(encrypt_.get(), out.data() + from, &n, plain.data() + from, static_cast<int>(body)) != 1 ||
      EVP_EncryptFinal_ex(encrypt_.get(), out.data() + from + n, &tail) != 1 ||
      static_cast<std::size_t>(n + tail) != body) {
    return std::unexpected(failure("the cipher failed"));
  }
  if (from) std::copy(salt_.begin(), salt_.end(), out.begin());
  return page_hmac(pgno, out.subspan(from, body + kIvSize), iv + kIvSize);
}

Result<void, StoreError> CipherPages::decrypt(std::uint32_t pgno, std::span<const std::uint8_t> stored,
                                              std::span<std::uint8_t> out) {
  if (stored.size() != page_size_ || out.size() != page_size_ || pgno == 0) {
    return std::unexpected(failure("page of the wrong size"));
  }
  if (std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0; })) {
    std::fill(out.begin(), out.end(), 0);
    return {};
  }
  const std::size_t from = pgno == 1 ? kCipherSaltSize : 0;
  const std::size_t body = page_size_ - kCipherReserve - from;
  const std::uint8_t* iv = stored.data() + page_size_ - kCipherReserve;
  std::uint8_t expected[kHmacSize];
  DV_TRY(page_hmac(pgno, stored.subspan(from, body + kIvSize), expected));
  if (CRYPTO_memcmp(expected, iv + kIvSize, kHmacSize) != 0) {
    return std::unexpected(StoreError::integrity("HMAC verification failed for page " + std::to_string(pgno)));
  }
  int n = 0, tail = 0;
  if (EVP_DecryptInit_ex(decrypt_.get(), nullptr, nullptr, nullptr, iv) != 1 ||
      EVP_DecryptUpdate(decrypt_.get(), out.data() + from, &n, stored.data() + from, static_cast<int>(body)) != 1 ||
      EVP_DecryptFinal_ex(decrypt_.get(), out.data() + from + n, &tail) != 1 ||
      static_cast<std::size_t>(n + tail) != body) {
    return std::unexpected(failure("the cipher failed"));
  }
  if (from) std::copy(kDatabaseMagic.begin(), kDatabaseMagic.end(), out.begin());
  std::fill(out.end() - static_cast<std::ptrdiff_t>(kCipherReserve), out.end(), 0);
  return {};
}

}  // namespace dv::storage
