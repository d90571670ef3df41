/*
 * Encrypts and decrypts single database pages with AES-256-CBC and an HMAC per page. make checks
 * the page size, keys both cipher contexts once and derives the HMAC key from the raw key and the
 * file's salt. A stored page holds the cipher text followed by a reserve with the IV and the HMAC;
 * encrypt fills these in that order, and decrypt checks the HMAC before it deciphers. Calls share
 * the contexts and the HMAC state, so one object must not serve two threads at once.
 */
#include "dv/storage/cipher_pages.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <string>

namespace dv::storage {
namespace {

// The length is given because the text ends in a NUL that belongs to the 16 bytes.
constexpr std::string_view kDatabaseMagic{"SQLite format 3\0", 16};

StoreError failure(const char* what) { return StoreError::sqlite(std::string("page cipher: ") + what); }

}  // namespace

CipherPages::~CipherPages() { OPENSSL_cleanse(key_.data(), key_.size()); }

Result<CipherPages, StoreError> CipherPages::make(DatabaseKey key, const CipherSalt& salt, std::uint32_t page_size) {
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 5000 & 4999 is
  // not.
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) {
    return std::unexpected(failure("page size out of range"));
  }
  CipherPages c;
  std::copy(key.begin(), key.end(), c.key_.begin());
  c.salt_ = salt;

  c.encrypt_.reset(EVP_CIPHER_CTX_new());
  c.decrypt_.reset(EVP_CIPHER_CTX_new());
  // The key is set here once; later calls pass just an IV. Padding is off because the cipher text
  // must be as long as the plain text, or it would run into the reserve.
  if (!c.encrypt_ || !c.decrypt_ ||
      EVP_EncryptInit_ex(c.encrypt_.get(), EVP_aes_256_cbc(), nullptr, c.key_.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(c.encrypt_.get(), 0) != 1 ||
      EVP_DecryptInit_ex(c.decrypt_.get(), EVP_aes_256_cbc(), nullptr, c.key_.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(c.decrypt_.get(), 0) != 1) {
    return std::unexpected(failure("the cipher could not start"));
  }

  auto hmac_key = derive_hmac_key(key, salt);
  auto mac = hmac_key ? PageMac::make(*hmac_key, "SHA512", PageLayout{.page_size = page_size})
                      : Result<PageMac, StoreError>(std::unexpected(hmac_key.error()));
  if (!mac) return std::unexpected(failure("the HMAC could not start"));
  c.mac_.emplace(std::move(*mac));
  return c;
}

Result<void, StoreError> CipherPages::encrypt(std::uint32_t pgno, std::span<const std::uint8_t> plain,
                                              std::span<std::uint8_t> out) {
  const PageLayout& l = mac_->layout();
  if (plain.size() != l.page_size || out.size() != l.page_size || pgno == 0) {
    return std::unexpected(failure("page of the wrong size"));
  }
  // Page 1 begins with the file's salt, in the clear.
  const std::size_t from = l.first_byte(pgno);
  // With a page of 4096, a reserve of 80 and 16 bytes of salt, page 1 has a body of 4000 bytes, or
  // 250 cipher blocks.
  const std::size_t body = l.page_size - l.reserve - from;
  std::uint8_t* iv = out.data() + l.page_size - l.reserve;
  // A new IV for each write, so the same page written twice gives different cipher text.
  if (RAND_bytes(iv, static_cast<int>(l.iv_size)) != 1) return std::unexpected(failure("no random IV"));
  int n = 0, tail = 0;
  if (EVP_EncryptInit_ex(encrypt_.get(), nullptr, nullptr, nullptr, iv) != 1 ||
      EVP_EncryptUpdate(encrypt_.get(), out.data() + from, &n, plain.data() + from, static_cast<int>(body)) != 1 ||
      EVP_EncryptFinal_ex(encrypt_.get(), out.data() + from + n, &tail) != 1 ||
      static_cast<std::size_t>(n + tail) != body) {
    return std::unexpected(failure("the cipher failed"));
  }
  if (from) std::copy(salt_.begin(), salt_.end(), out.begin());
  // Last, because the HMAC is computed from the finished contents of out.
  if (!mac_->compute(pgno, out, out.data() + l.hmac_offset())) return std::unexpected(failure("the HMAC failed"));
  return {};
}

Result<void, StoreError> CipherPages::decrypt(std::uint32_t pgno, std::span<const std::uint8_t> stored,
                                              std::span<std::uint8_t> out) {
  const PageLayout& l = mac_->layout();
  if (stored.size() != l.page_size || out.size() != l.page_size || pgno == 0) {
    return std::unexpected(failure("page of the wrong size"));
  }
  // A page of zeros carries no HMAC to compare, so it is answered with zeros before that check.
  if (std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0; })) {
    std::fill(out.begin(), out.end(), 0);
    return {};
  }
  const std::size_t from = l.first_byte(pgno);
  const std::size_t body = l.page_size - l.reserve - from;
  const std::uint8_t* iv = stored.data() + l.page_size - l.reserve;
  std::uint8_t expected[kCipherHmacSize];
  if (!mac_->compute(pgno, stored, expected)) return std::unexpected(failure("the HMAC failed"));
  // Compared in constant time, and before deciphering: on a mismatch out is left untouched.
  if (CRYPTO_memcmp(expected, stored.data() + l.hmac_offset(), l.hmac_size) != 0) {
    return std::unexpected(StoreError::integrity("HMAC verification failed for page " + std::to_string(pgno)));
  }
  int n = 0, tail = 0;
  if (EVP_DecryptInit_ex(decrypt_.get(), nullptr, nullptr, nullptr, iv) != 1 ||
      EVP_DecryptUpdate(decrypt_.get(), out.data() + from, &n, stored.data() + from, static_cast<int>(body)) != 1 ||
      EVP_DecryptFinal_ex(decrypt_.get(), out.data() + from + n, &tail) != 1 ||
      static_cast<std::size_t>(n + tail) != body) {
    return std::unexpected(failure("the cipher failed"));
  }
  // Puts back the header whose place the salt takes in the file.
  if (from) std::copy(kDatabaseMagic.begin(), kDatabaseMagic.end(), out.begin());
  std::fill(out.end() - static_cast<std::ptrdiff_t>(l.reserve), out.end(), 0);
  return {};
}

}  // namespace dv::storage
