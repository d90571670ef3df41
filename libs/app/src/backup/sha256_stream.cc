/*
 * Hashes bytes fed in pieces with SHA-256 and returns the digest as hex text; update may run many
 * times before hex.
 */
#include "dv/app/backup/sha256_stream.h"

#include <cstdlib>

#include "dv/core/codec.h"

namespace dv::backup {

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  // Only an allocation failure can stop SHA-256 from starting.
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) std::abort();
}

void Sha256Stream::update(std::span<const std::uint8_t> data) { EVP_DigestUpdate(ctx_.get(), data.data(), data.size()); }

std::string Sha256Stream::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Finalising ends the running hash, so hex is called once, after the last update.
  EVP_DigestFinal_ex(ctx_.get(), digest, &n);
  return hex_encode({digest, n});
}

}  // namespace dv::backup
