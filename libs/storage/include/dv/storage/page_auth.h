#pragma once
// Every page of a database file authenticated by this program itself, at
// any offset, with the settings of the connection the file is open on (the
// page layout and MAC are page_mac.h's).
//
// The settings are read from the connection when the file is opened
// (open_database and its kin), and kept with it; only the derived HMAC key
// is kept, in wiped memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "dv/core/result.h"
#include "dv/core/secure_bytes.h"
#include "dv/core/store_error.h"
#include "dv/storage/database.h"
#include "dv/storage/page_mac.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

class PageAuthenticator;

// One thread's means of checking pages: it keeps its HMAC state, keyed once.
class PageVerifier {
 public:
  explicit PageVerifier(const PageAuthenticator& auth);

  // False when the hash could not be set up; verify then says every page fails.
  bool ready() const { return mac_.has_value(); }
  // As PageMac's (page_mac.h).
  bool compute(std::uint64_t pgno, std::span<const std::uint8_t> page, std::uint8_t* out) {
    return mac_ && mac_->compute(pgno, page, out);
  }
  bool verify(std::uint64_t pgno, std::span<const std::uint8_t> page) { return mac_ && mac_->verify(pgno, page); }

 private:
  std::optional<PageMac> mac_;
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
