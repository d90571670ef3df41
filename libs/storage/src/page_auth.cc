#include "dv/storage/page_auth.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sqlite3.h>

#include <array>
#include <bit>
#include <memory>
#include <cstring>
#include <optional>
#include <string>

namespace dv::storage {
namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kCipherBlock = 16;
constexpr std::uint8_t kHmacSaltMask = 0x3a;  // the cipher's compiled-in mask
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
    if (c < '0' || c > '9' || n > (1u << 24)) return std::unexpected(StoreError::sqlite(std::string(sql) + ": " + text));
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (text.empty()) return std::unexpected(StoreError::sqlite(std::string(sql) + " answered nothing"));
  return n;
}

// The cipher's names of its hashes, as OpenSSL names them.
std::optional<const char*> digest_of(const std::string& name, std::string_view prefix) {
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

Result<std::array<std::uint8_t, kSaltSize>, StoreError> file_salt(db::Connection& conn) {
  auto hex = DV_TRY(pragma_text(conn, "PRAGMA cipher_salt"));
  std::array<std::uint8_t, kSaltSize> salt{};
  if (hex.size() != 2 * kSaltSize) return std::unexpected(StoreError::sqlite("cipher_salt: unexpected answer"));
  for (std::size_t i = 0; i < kSaltSize; ++i) {
    const int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::unexpected(StoreError::sqlite("cipher_salt: unexpected answer"));
    salt[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return salt;
}

// The engine's destructor of the kept authenticator.
void free_authenticator(void* p) { std::unique_ptr<PageAuthenticator>(static_cast<PageAuthenticator*>(p)).reset(); }

}  // namespace

void PageVerifier::Free::operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }

PageVerifier::PageVerifier(const PageAuthenticator& auth) : auth_(&auth) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) return;
  ctx_.reset(EVP_MAC_CTX_new(mac));
  EVP_MAC_free(mac);
  if (!ctx_) return;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(auth.hmac_digest_), 0),
      OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(ctx_.get(), auth.hmac_key_.data(), auth.hmac_key_.size(), params) != 1) ctx_.reset();
}

bool PageVerifier::compute(std::uint64_t pgno, std::span<const std::uint8_t> page, std::uint8_t* out) {
  const PageLayout& l = auth_->layout_;
  if (!ctx_ || page.size() != l.page_size || pgno == 0 || pgno > 0xffffffffu) return false;
  const std::size_t skip = pgno == 1 ? l.page1_skip : 0;
  // The page number as the engine's 32-bit Pgno, in the file's order.
  const auto n = static_cast<std::uint32_t>(pgno);
  std::uint8_t number[4];
  switch (l.page_number) {
    case PageLayout::PageNumber::little_endian:
      for (int i = 0; i < 4; ++i) number[i] = static_cast<std::uint8_t>(n >> (8 * i));
      break;
    case PageLayout::PageNumber::big_endian:
      for (int i = 0; i < 4; ++i) number[i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
      break;
    case PageLayout::PageNumber::native: std::memcpy(number, &n, 4); break;
  }
  std::size_t written = 0;
  // A null key starts again with the key already set.
  return EVP_MAC_init(ctx_.get(), nullptr, 0, nullptr) == 1 &&
         EVP_MAC_update(ctx_.get(), page.data() + skip, l.hmac_offset() - skip) == 1 &&
         EVP_MAC_update(ctx_.get(), number, sizeof number) == 1 &&
         EVP_MAC_final(ctx_.get(), out, &written, l.hmac_size) == 1 && written == l.hmac_size;
}

bool PageVerifier::verify(std::uint64_t pgno, std::span<const std::uint8_t> page) {
  std::uint8_t expected[EVP_MAX_MD_SIZE];
  if (!compute(pgno, page, expected)) return false;
  return CRYPTO_memcmp(expected, page.data() + auth_->layout_.hmac_offset(), auth_->layout_.hmac_size) == 0;
}

Result<PageAuthenticator, StoreError> PageAuthenticator::of(db::Connection& conn, DatabaseKey key) {
  auto unknown = [](const std::string& what) { return std::unexpected(StoreError::sqlite("page check: " + what)); };
  PageAuthenticator a;
  PageLayout& l = a.layout_;
  if (DV_TRY(pragma_text(conn, "PRAGMA cipher_use_hmac")) != "1") return unknown("pages carry no HMAC");
  l.page_size = DV_TRY(pragma_size(conn, "PRAGMA cipher_page_size"));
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
  l.page1_skip = header > 0 ? header : kSaltSize;
  const std::size_t iterations = DV_TRY(pragma_size(conn, "PRAGMA fast_kdf_iter"));
  if (iterations == 0) return unknown("no HMAC key iterations");

  EVP_MD* md = EVP_MD_fetch(nullptr, a.hmac_digest_, nullptr);
  if (md == nullptr) return unknown("no " + std::string(a.hmac_digest_));
  l.hmac_size = static_cast<std::size_t>(EVP_MD_get_size(md));
  EVP_MD_free(md);
  l.reserve = (l.iv_size + l.hmac_size + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
  if (l.reserve + l.page1_skip >= l.page_size) return unknown("reserve larger than the page");

  auto salt = DV_TRY(file_salt(conn));
  for (auto& b : salt) b ^= kHmacSaltMask;
  EVP_MD* kdf_md = EVP_MD_fetch(nullptr, *kdf_digest, nullptr);
  if (kdf_md == nullptr) return unknown("no " + std::string(*kdf_digest));
  a.hmac_key_.resize(key.size());
  const int ok = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key.data()), static_cast<int>(key.size()), salt.data(),
                                   static_cast<int>(salt.size()), static_cast<int>(iterations), kdf_md,
                                   static_cast<int>(a.hmac_key_.size()), a.hmac_key_.data());
  EVP_MD_free(kdf_md);
  OPENSSL_cleanse(salt.data(), salt.size());
  if (ok != 1) return unknown("the HMAC key could not be derived");
  return a;
}

void keep_page_authenticator(db::Connection& conn, DatabaseKey key) {
  auto auth = PageAuthenticator::of(conn, key);
  if (!auth) return;
  // The engine owns it from here, and frees it even when it cannot keep it.
  auto kept = std::make_unique<PageAuthenticator>(std::move(*auth));
  (void)sqlite3_set_clientdata(conn.handle(), kClientDataName, kept.release(), free_authenticator);
}

const PageAuthenticator* page_authenticator(db::Connection& conn) {
  return static_cast<const PageAuthenticator*>(sqlite3_get_clientdata(conn.handle(), kClientDataName));
}

}  // namespace dv::storage
