/*
 * Collects what is needed to check the HMACs of a SQLCipher database's pages outside the engine.
 * PageAuthenticator::of() asks an open connection for its cipher settings, turns them into a page
 * layout and derives the HMAC key from the database key and the file's salt; a setting it does not
 * know is an error, not a guess. keep_page_authenticator() attaches the result to the connection,
 * where page_authenticator() finds it again. A PageVerifier then sets up its own MAC from that
 * authenticator.
 */
#include "dv/storage/page_auth.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <bit>
#include <memory>
#include <optional>
#include <string>

namespace dv::storage {
namespace {

constexpr char kClientDataName[] = "dv.page_authenticator";

Result<std::string, StoreError> pragma_text(db::Connection& conn, const char* sql) {
  auto st = DV_TRY(conn.prepare(sql));
  if (!DV_TRY(st.step())) return std::unexpected(StoreError::sqlite(std::string(sql) + " answered no row"));
  return DV_TRY(st.get_text(0));
}

Result<std::size_t, StoreError> pragma_size(db::Connection& conn, const char* sql) {
  auto text = DV_TRY(pragma_text(conn, sql));
  std::size_t n = 0;
  for (char c : text) {
    // The limit is tested before each multiplication, so n stays at or below 167772169 and cannot
    // overflow.
    if (c < '0' || c > '9' || n > (1u << 24)) return std::unexpected(StoreError::sqlite(std::string(sql) + ": " + text));
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (text.empty()) return std::unexpected(StoreError::sqlite(std::string(sql) + " answered nothing"));
  return n;
}

// The cipher's names of its hashes, as OpenSSL names them.
std::optional<const char*> digest_of(const std::string& name, std::string_view prefix) {
  // With the prefix "HMAC_", "HMAC_SHA512" gives "SHA512". The results are string literals, so the
  // pointer kept in hmac_digest_ stays valid.
  if (name == std::string(prefix) + "SHA1") return "SHA1";
  if (name == std::string(prefix) + "SHA256") return "SHA256";
  if (name == std::string(prefix) + "SHA512") return "SHA512";
  return std::nullopt;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<CipherSalt, StoreError> file_salt(db::Connection& conn) {
  auto hex = DV_TRY(pragma_text(conn, "PRAGMA cipher_salt"));
  CipherSalt salt{};
  if (hex.size() != 2 * salt.size()) return std::unexpected(StoreError::sqlite("cipher_salt: unexpected answer"));
  for (std::size_t i = 0; i < salt.size(); ++i) {
    const int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::unexpected(StoreError::sqlite("cipher_salt: unexpected answer"));
    // Two digits make one byte: "a3" is 10 * 16 + 3 = 163.
    salt[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return salt;
}

// The engine's destructor of the kept authenticator.
void free_authenticator(void* p) { std::unique_ptr<PageAuthenticator>(static_cast<PageAuthenticator*>(p)).reset(); }

}  // namespace

PageVerifier::PageVerifier(const PageAuthenticator& auth) {
  // If the MAC cannot be made, mac_ stays empty; scan_pages() and reread_pages() ask for readiness
  // before they check a page.
  if (auto mac = PageMac::make(auth.hmac_key_, auth.hmac_digest_, auth.layout_)) mac_.emplace(std::move(*mac));
}

Result<PageAuthenticator, StoreError> PageAuthenticator::of(db::Connection& conn, DatabaseKey key) {
  auto unknown = [](const std::string& what) { return std::unexpected(StoreError::sqlite("page check: " + what)); };
  PageAuthenticator a;
  PageLayout& l = a.layout_;
  if (DV_TRY(pragma_text(conn, "PRAGMA cipher_use_hmac")) != "1") return unknown("pages carry no HMAC");
  l.page_size = DV_TRY(pragma_size(conn, "PRAGMA cipher_page_size"));
  // The page sizes SQLite allows: powers of two from 512 to 65536.
  if (l.page_size < 512 || l.page_size > 65536 || !std::has_single_bit(l.page_size)) {
    return unknown("page size " + std::to_string(l.page_size));
  }
  const std::string hmac = DV_TRY(pragma_text(conn, "PRAGMA cipher_hmac_algorithm"));
  const auto hmac_digest = digest_of(hmac, "HMAC_");
  if (!hmac_digest) return unknown("HMAC " + hmac);
  a.hmac_digest_ = *hmac_digest;
  const std::string kdf = DV_TRY(pragma_text(conn, "PRAGMA cipher_kdf_algorithm"));
  const auto kdf_digest = digest_of(kdf, "PBKDF2_HMAC_");
  if (!kdf_digest) return unknown("key derivation " + kdf);
  // The page number is part of what each HMAC covers, so reading its byte order wrongly would make
  // sound pages fail.
  const std::string order = DV_TRY(pragma_text(conn, "PRAGMA cipher_hmac_pgno"));
  if (order == "le") {
    l.page_number = PageLayout::PageNumber::little_endian;
  } else if (order == "be") {
    l.page_number = PageLayout::PageNumber::big_endian;
  } else if (order == "native") {
    l.page_number = PageLayout::PageNumber::native;
  } else {
    return unknown("page number order " + order);
  }
  const std::size_t header = DV_TRY(pragma_size(conn, "PRAGMA cipher_plaintext_header_size"));
  // Page 1 starts with bytes that are not encrypted: the plaintext header if one is set, otherwise
  // the salt.
  l.page1_skip = header > 0 ? header : kCipherSaltSize;
  const std::size_t iterations = DV_TRY(pragma_size(conn, "PRAGMA fast_kdf_iter"));
  if (iterations == 0) return unknown("no HMAC key iterations");

  EVP_MD* md = EVP_MD_fetch(nullptr, a.hmac_digest_, nullptr);
  if (md == nullptr) return unknown("no " + std::string(a.hmac_digest_));
  // The digest decides the length of the stored HMAC: 20 bytes for SHA1, 32 for SHA256, 64 for
  // SHA512.
  l.hmac_size = static_cast<std::size_t>(EVP_MD_get_size(md));
  EVP_MD_free(md);
  l.reserve = cipher_reserve(l.hmac_size, l.iv_size);
  // Page 1 has the least room, as it loses the skipped bytes besides the reserve; if it has some
  // left, so do the others.
  if (l.reserve + l.page1_skip >= l.page_size) return unknown("reserve larger than the page");

  const CipherSalt salt = DV_TRY(file_salt(conn));
  auto hmac_key = derive_hmac_key(key, salt, *kdf_digest, iterations);
  if (!hmac_key) return unknown("the HMAC key could not be derived");
  a.hmac_key_ = std::move(*hmac_key);
  return a;
}

// A failure is not reported: the connection then simply has no authenticator. Calling this again
// replaces the earlier one, which the engine frees.
void keep_page_authenticator(db::Connection& conn, DatabaseKey key) {
  auto auth = PageAuthenticator::of(conn, key);
  if (!auth) return;
  // The engine owns it from here, and frees it even when it cannot keep it.
  auto kept = std::make_unique<PageAuthenticator>(std::move(*auth));
  (void)sqlite3_set_clientdata(conn.handle(), kClientDataName, kept.release(), free_authenticator);
}

// Null when none was kept. The engine owns the object, so the pointer must not be used after the
// connection closes or another authenticator replaces it.
const PageAuthenticator* page_authenticator(db::Connection& conn) {
  return static_cast<const PageAuthenticator*>(sqlite3_get_clientdata(conn.handle(), kClientDataName));
}

}  // namespace dv::storage
