#pragma once
// How the cipher (SQLCipher 4) lays out and authenticates each page of a
// database file: the one place the page check (page_auth.h) and the pages
// read and written outside the engine (cipher_pages.h) take it from.
//
// A page of `page_size` bytes ends in a reserve: the page's IV (16 bytes),
// then its HMAC, padded to the cipher's block (16 bytes). The HMAC is taken
// over the page's encrypted bytes and its IV, followed by the page number
// (4 bytes, little-endian by default). Page 1 begins with the file's 16-byte
// KDF salt (or a plaintext header of the size the connection says), which is
// outside the HMAC. The HMAC key is PBKDF2 of the raw 32-byte database key
// with the salt, each byte XORed with a fixed mask (0x3a), and a few
// iterations (2); both hashes are SHA-512 by default.
#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dv/core/result.h"
#include "dv/core/secure_bytes.h"
#include "dv/core/store_error.h"
#include "dv/storage/database.h"

namespace dv::storage {

inline constexpr std::size_t kCipherSaltSize = 16;
inline constexpr std::size_t kCipherIvSize = 16;
inline constexpr std::size_t kCipherBlockSize = 16;
inline constexpr std::size_t kCipherHmacSize = 64;  // HMAC-SHA512
inline constexpr std::uint8_t kHmacSaltMask = 0x3a;  // the cipher's compiled-in mask
inline constexpr std::size_t kHmacKeyIterations = 2;

// The reserve at the end of every page: IV and HMAC, rounded up to the block.
constexpr std::size_t cipher_reserve(std::size_t hmac_size, std::size_t iv_size = kCipherIvSize) {
  return (iv_size + hmac_size + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
}
inline constexpr std::size_t kCipherReserve = cipher_reserve(kCipherHmacSize);
static_assert(kCipherReserve == 80);

using CipherSalt = std::array<std::uint8_t, kCipherSaltSize>;

// The salt at the start of a file's page 1.
CipherSalt cipher_salt_of(std::span<const std::uint8_t> first_page);

// Where a file's pages keep what; the defaults are the cipher's.
struct PageLayout {
  std::size_t page_size = 4096;
  std::size_t reserve = kCipherReserve;
  std::size_t iv_size = kCipherIvSize;
  std::size_t hmac_size = kCipherHmacSize;
  std::size_t page1_skip = kCipherSaltSize;  // the salt, or the plaintext header
  enum class PageNumber { little_endian, big_endian, native } page_number = PageNumber::little_endian;

  // Where the HMAC'd bytes end and the HMAC begins, within the page.
  std::size_t hmac_offset() const { return page_size - reserve + iv_size; }
  // Where the encrypted bytes of page `pgno` begin.
  std::size_t first_byte(std::uint64_t pgno) const { return pgno == 1 ? page1_skip : 0; }
};

// The HMAC key of a file: PBKDF2 of the raw key with the file's salt, each
// byte XORed with the mask. `kdf_digest` is OpenSSL's name of PBKDF2's hash.
// Sqlite when OpenSSL cannot derive it.
Result<SecureBytes, StoreError> derive_hmac_key(DatabaseKey key, const CipherSalt& salt,
                                                const char* kdf_digest = "SHA512",
                                                std::size_t iterations = kHmacKeyIterations);

// One thread's page MAC: keyed once, started again for every page (not to be
// shared between threads).
class PageMac {
 public:
  // `digest` is OpenSSL's name of the HMAC's hash, whose size must be the
  // layout's hmac_size. Sqlite when OpenSSL cannot set it up.
  static Result<PageMac, StoreError> make(std::span<const std::uint8_t> hmac_key, const char* digest,
                                          const PageLayout& layout);

  const PageLayout& layout() const { return layout_; }
  // The HMAC of page `pgno` as it should stand in the page; `page` is the
  // whole page as it lies in the file (only its bytes before hmac_offset()
  // are read). Writes hmac_size bytes to `out`; false when the page is not
  // of the layout's size or the hash fails.
  bool compute(std::uint64_t pgno, std::span<const std::uint8_t> page, std::uint8_t* out);
  // Whether the page's stored HMAC is the one it should have.
  bool verify(std::uint64_t pgno, std::span<const std::uint8_t> page);

 private:
  struct Free {
    void operator()(EVP_MAC_CTX* c) const;
  };
  PageMac() = default;
  PageLayout layout_;
  std::unique_ptr<EVP_MAC_CTX, Free> ctx_;
};

}  // namespace dv::storage
