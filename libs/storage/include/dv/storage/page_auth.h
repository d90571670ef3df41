#pragma once
// How the cipher (SQLCipher 4) authenticates each page of a database file, so
// that a check can verify every page itself, at any offset.
//
// A page of `page_size` bytes ends in a reserve: the page's IV (16 bytes),
// then its HMAC, padded to the cipher's block (16 bytes). The HMAC is taken
// over the page's encrypted bytes and its IV, followed by the page number
// (4 bytes, little-endian by default). Page 1 begins with the file's
// 16-byte KDF salt, which is outside the HMAC. The HMAC key is PBKDF2 of the
// raw 32-byte database key with the salt, each byte XORed with a fixed mask
// (0x3a), and a few iterations (2); the hashes are the connection's settings
// (SHA-512 for both by default).
//
// The settings are read from the connection the file is open on, when it is
// opened (open_database and its kin), and kept with it; only the derived
// HMAC key is kept, in wiped memory.
#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dv/core/result.h"
#include "dv/core/secure_bytes.h"
#include "dv/core/store_error.h"
#include "dv/storage/database.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

struct PageLayout {
  std::size_t page_size = 4096;
  std::size_t reserve = 80;       // IV + HMAC, rounded up to the cipher block
  std::size_t iv_size = 16;
  std::size_t hmac_size = 64;
  std::size_t page1_skip = 16;    // the salt, or the plaintext header
  enum class PageNumber { little_endian, big_endian, native } page_number = PageNumber::little_endian;

  // Where the HMAC'd bytes end and the HMAC begins, within the page.
  std::size_t hmac_offset() const { return page_size - reserve + iv_size; }
};

class PageAuthenticator;

// One thread's means of checking pages: it keeps its HMAC state, keyed once.
class PageVerifier {
 public:
  explicit PageVerifier(const PageAuthenticator& auth);

  // False when the hash could not be set up; verify then says every page fails.
  bool ready() const { return ctx_ != nullptr; }
  // The HMAC of page `pgno` as it should stand in the page; `page` is the
  // whole page as it lies in the file. Writes hmac_size bytes to `out`.
  bool compute(std::uint64_t pgno, std::span<const std::uint8_t> page, std::uint8_t* out);
  // Whether the page's stored HMAC is the one it should have.
  bool verify(std::uint64_t pgno, std::span<const std::uint8_t> page);

 private:
  struct Free {
    void operator()(EVP_MAC_CTX* c) const;
  };
  const PageAuthenticator* auth_;
  std::unique_ptr<EVP_MAC_CTX, Free> ctx_;
};

class PageAuthenticator {
 public:
  // Reads the connection's cipher settings and derives the HMAC key. Sqlite
  // when a setting cannot be read or is not one this code knows.
  static Result<PageAuthenticator, StoreError> of(db::Connection& conn, DatabaseKey key);

  const PageLayout& layout() const { return layout_; }

 private:
  friend class PageVerifier;
  PageLayout layout_;
  const char* hmac_digest_ = "SHA512";  // OpenSSL's name of the HMAC's hash
  SecureBytes hmac_key_;
};

// Keeps the connection's authenticator with it (as the engine's client
// data, freed and wiped when the connection closes). open_database and its
// kin do this; a failure leaves the connection without one.
void keep_page_authenticator(db::Connection& conn, DatabaseKey key);
// The authenticator kept with the connection, or nullptr.
const PageAuthenticator* page_authenticator(db::Connection& conn);

}  // namespace dv::storage
