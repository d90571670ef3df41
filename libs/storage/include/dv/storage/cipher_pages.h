#pragma once
// The pages of a SQLCipher 4 database file with the engine's default
// settings, read and written outside the engine (which this build offers no
// page access for): each page is AES-256-CBC encrypted up to its reserved
// last 80 bytes, which hold the page's random IV and an HMAC-SHA512 of the
// encrypted bytes, the IV and the page number (4 bytes, little-endian), under
// a key derived from the raw key with PBKDF2-HMAC-SHA512 (2 iterations, the
// file's salt with every byte XOR 0x3a). Page 1 starts with the file's 16-byte
// salt in place of its first 16 plain bytes ("SQLite format 3\0").
//
// A backup reads the live file this way beside the lab, a restore writes a
// database this way in one pass; what is written is read by the engine (and
// proved by its checks) afterwards.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/database.h"

namespace dv::storage {

inline constexpr std::size_t kCipherSaltSize = 16;
inline constexpr std::size_t kCipherReserve = 80;  // IV (16) and HMAC-SHA512 (64)

using CipherSalt = std::array<std::uint8_t, kCipherSaltSize>;

// The keys of one file: a context of its own per thread (not to be shared).
class CipherPages {
 public:
  // Fails (Sqlite, with the reason) when OpenSSL cannot set the keys up or
  // the page size is none SQLite allows.
  static Result<CipherPages, StoreError> make(DatabaseKey key, const CipherSalt& salt, std::uint32_t page_size);
  CipherPages(CipherPages&&) noexcept = default;
  CipherPages& operator=(CipherPages&&) noexcept = default;
  ~CipherPages();

  // Plain page `pgno` (page_size bytes, its last 80 reserved) into `out`
  // (page_size bytes), with a fresh random IV.
  Result<void, StoreError> encrypt(std::uint32_t pgno, std::span<const std::uint8_t> plain,
                                   std::span<std::uint8_t> out);
  // Page `pgno` as stored into plain bytes (its reserved tail set to zero;
  // page 1 beginning with the database header's magic). A page that does not
  // authenticate is Integrity "HMAC verification failed for page N". A page
  // of zeros (never written: a free page past the file's old end) stays zeros.
  Result<void, StoreError> decrypt(std::uint32_t pgno, std::span<const std::uint8_t> stored,
                                   std::span<std::uint8_t> out);

 private:
  struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  struct MacFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
  };
  CipherPages() = default;
  Result<void, StoreError> page_hmac(std::uint32_t pgno, std::span<const std::uint8_t> signed_bytes,
                                     std::uint8_t* out);
  std::array<std::uint8_t, 32> key_{};
  CipherSalt salt_{};
  std::uint32_t page_size_ = 0;
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> encrypt_, decrypt_;
  std::unique_ptr<EVP_MAC_CTX, MacFree> mac_;  // keyed with the HMAC key; copied for each page
};

// The salt at the start of a SQLCipher file's page 1.
CipherSalt cipher_salt_of(std::span<const std::uint8_t> first_page);

}  // namespace dv::storage
