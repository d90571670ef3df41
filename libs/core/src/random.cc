/*
 * Supplies random bytes from OpenSSL, and ends the process when that source fails, so callers have
 * no error to handle.
 */
#include "dv/core/random.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace dv {

void fill_random(std::uint8_t* out, std::size_t n) {
  if (n == 0) return;
  if (RAND_bytes(out, static_cast<int>(n)) != 1) {
    std::fputs("secure random source unavailable\n", stderr);
    std::abort();
  }
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  fill_random(out.data(), n);
  return out;
}

}  // namespace dv
