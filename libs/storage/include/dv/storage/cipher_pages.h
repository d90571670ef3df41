#pragma once
// The pages of a SQLCipher 4 database file with the engine's default
// settings, read and written outside the engine (which this build offers no
// page access for): each page is AES-256-CBC encrypted up to its reserve,
// which holds the page's random IV and its HMAC (the layout and the MAC are
// page_mac.h's). Page 1 starts with the file's salt in place of its first 16
// plain bytes ("SQLite format 3\0").
//
// A backup reads the live file this way beside the lab, a restore writes a
// database this way in one pass; what is written is read by the engine (and
// proved by its checks) afterwards.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/database.h"
#include "dv/storage/page_mac.h"

namespace dv::storage {

// The keys of one file: a context of its own per thread (not to be shared).
class CipherPages {
 public:
  // Fails (Sqlite, with the reason) when OpenSSL cannot set the keys up or
  // the page size is none SQLite allows.
  static Result<CipherPages, StoreError> make(DatabaseKey key, const CipherSalt& salt, std::uint32_t page_size);
  CipherPages(CipherPages&&) noexcept = default;
  CipherPages& operator=(CipherPages&&) noexcept = default;
  ~CipherPages();

  // Plain page `pgno` (page_size bytes, its last kCipherReserve reserved) into `out`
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
  CipherPages() = default;
  std::array<std::uint8_t, 32> key_{};
  CipherSalt salt_{};
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> encrypt_, decrypt_;
  std::optional<PageMac> mac_;  // holds the page size too
};

}  // namespace dv::storage
