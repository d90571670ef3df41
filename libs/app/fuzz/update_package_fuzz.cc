// The update package reader. A random signed line never verifies, so the
// first byte chooses: 0 reads the rest as a whole package; otherwise the rest
// is a manifest's text, a line feed and the installer, and the fuzzer signs
// the manifest with its own trusted key first, so that the manifest reader,
// the checksum and the installer name are reached.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/updates/update_package_read.h"

namespace {

using namespace dv::updates;

struct Signer {
  TrustedKey public_key{};
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES]{};

  Signer() {
    if (sodium_init() < 0) std::abort();
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    crypto_sign_seed_keypair(public_key.data(), secret_key, seed);
  }

  std::string line(std::string_view manifest) const {
    auto as_bytes = [](std::string_view s) {
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    std::string signed_part = std::string(kUpdateMagic) + "." + base64url_encode(as_bytes(manifest));
    std::uint8_t sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                         secret_key);
    return signed_part + "." + base64url_encode(sig);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Signer signer;
  if (size == 0) return 0;
  std::span<const TrustedKey> keys(&signer.public_key, 1);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string package(rest);
  if (data[0] != 0) {
    auto lf = rest.find('\n');
    std::string_view manifest = rest.substr(0, lf);
    std::string_view installer = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    package = signer.line(manifest) + "\n" + std::string(installer);
  }
  auto read = read_update_package(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(package.data()), package.size()), keys);
  if (read && (read->file_name.empty() || read->file_name.find('/') != std::string::npos ||
               read->file_name == "." || read->file_name == "..")) {
    std::abort();
  }
  return 0;
}
