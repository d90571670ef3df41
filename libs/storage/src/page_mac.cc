/*
 * Computes and checks a keyed HMAC over one database page and its page number, so a page changed
 * or moved to another number no longer matches. derive_hmac_key turns the database key and a
 * masked salt into the HMAC key; PageMac::make sets that key and the digest on an OpenSSL context
 * once. compute then restarts that one context for each page, and verify compares its output with
 * the bytes stored in the page itself.
 */
#include "dv/storage/page_mac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace dv::storage {
namespace {

StoreError failure(const std::string& what) { return StoreError::sqlite("page HMAC: " + what); }

}  // namespace

CipherSalt cipher_salt_of(std::span<const std::uint8_t> first_page) {
  // Zeroed first, so a page shorter than the salt gives its own bytes followed by zeros.
  CipherSalt salt{};
  std::copy_n(first_page.begin(), std::min(first_page.size(), salt.size()), salt.begin());
  return salt;
}

Result<SecureBytes, StoreError> derive_hmac_key(DatabaseKey key, const CipherSalt& salt, const char* kdf_digest,
                                                std::size_t iterations) {
  CipherSalt masked = salt;
  for (auto& b : masked) b ^= kHmacSaltMask;
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, kdf_digest, nullptr), EVP_MD_free);
  SecureBytes hmac_key(key.size());
  // The checks run before the derivation: a digest that was not fetched, a count of zero or one
  // too large for OpenSSL's int ends the chain.
  const bool ok = md && iterations > 0 && iterations <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
                  PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key.data()), static_cast<int>(key.size()),
                                    masked.data(), static_cast<int>(masked.size()), static_cast<int>(iterations),
                                    md.get(), static_cast<int>(hmac_key.size()), hmac_key.data()) == 1;
  OPENSSL_cleanse(masked.data(), masked.size());
  if (!ok) return std::unexpected(failure("the key could not be derived"));
  return hmac_key;
}

void PageMac::Free::operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }

Result<PageMac, StoreError> PageMac::make(std::span<const std::uint8_t> hmac_key, const char* digest,
                                          const PageLayout& layout) {
  PageMac m;
  m.layout_ = layout;
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free);
  // The context holds its own reference to the algorithm, so mac may be freed on return.
  if (mac) m.ctx_.reset(EVP_MAC_CTX_new(mac.get()));
  if (!m.ctx_) return std::unexpected(failure("no HMAC"));
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
                         OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(m.ctx_.get(), hmac_key.data(), hmac_key.size(), params) != 1) {
    return std::unexpected(failure("the HMAC could not start"));
  }
  // compute and verify both work with layout.hmac_size bytes; SHA-512 gives 64, so a layout of 32
  // is refused here.
  if (EVP_MAC_CTX_get_mac_size(m.ctx_.get()) != layout.hmac_size) {
    return std::unexpected(failure(std::string(digest) + " is not of the page's HMAC size"));
  }
  return m;
}

bool PageMac::compute(std::uint64_t pgno, std::span<const std::uint8_t> page, std::uint8_t* out) {
  const PageLayout& l = layout_;
  // Without the upper bound the cast below would turn page 0x100000001 into page 1.
  if (!ctx_ || page.size() != l.page_size || pgno == 0 || pgno > 0xffffffffu) return false;
  const std::size_t skip = l.first_byte(pgno);
  // The page number as the engine's 32-bit Pgno, in the file's order.
  const auto n = static_cast<std::uint32_t>(pgno);
  std::uint8_t number[4];
  switch (l.page_number) {
    case PageLayout::PageNumber::little_endian:
      // Page 258 (0x0102) becomes 02 01 00 00 here and 00 00 01 02 in the big-endian case.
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

bool PageMac::verify(std::uint64_t pgno, std::span<const std::uint8_t> page) {
  std::uint8_t expected[EVP_MAX_MD_SIZE];
  // The size is tested first because compute writes hmac_size bytes into expected.
  if (layout_.hmac_size > sizeof expected || !compute(pgno, page, expected)) return false;
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  return CRYPTO_memcmp(expected, page.data() + layout_.hmac_offset(), layout_.hmac_size) == 0;
}

}  // namespace dv::storage
