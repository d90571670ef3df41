#pragma once
// SHA-256 over data fed in pieces, answered as 64 lower-case hex digits.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace dv::backup {

class Sha256Stream {
 public:
  Sha256Stream();
  void update(std::span<const std::uint8_t> data);
  std::string hex();  // ends the digest

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

}  // namespace dv::backup
