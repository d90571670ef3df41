/*
 * Seals a data key under a key derived from a secret, and opens it again. Wrapping yields a hex
 * salt and a base64 string of nonce followed by sealed bytes; unwrapping needs both, with the same
 * secret and KDF settings. An empty optional means the slot did not open, while undecodable text
 * or a failed derivation is an error.
 */
#include "dv/app/backup/key_wrap.h"

#include <array>

#include "dv/app/crypto/aes_gcm.h"
#include "dv/core/codec.h"
#include "dv/core/random.h"

namespace dv::backup {

using crypto::kGcmNonceSize;
using crypto::kGcmTagSize;
using crypto::Key256;

Result<WrappedSlot, BackupError> wrap_data_key(std::string_view secret, const crypto::Kdf& kdf,
                                               const Key256& data_key) {
  const Bytes salt = random_bytes(kSlotSaltBytes);
  const Key256 kek = DV_TRY(crypto::derive_key(secret, salt, kdf));
  std::array<std::uint8_t, kGcmNonceSize> nonce{};
  fill_random(nonce.data(), nonce.size());
  const Bytes sealed = DV_TRY(crypto::gcm_seal(kek, nonce, as_bytes(kKeyWrapLabel), data_key.bytes()));
  Bytes out(nonce.begin(), nonce.end());
  out.insert(out.end(), sealed.begin(), sealed.end());
  return WrappedSlot{hex_encode(salt), base64_encode(out)};
}

Result<std::optional<Key256>, BackupError> unwrap_data_key(std::string_view salt, std::string_view wrapped,
                                                           std::string_view secret, const crypto::Kdf& kdf) {
  const auto salt_bytes = hex_decode(salt);
  if (!salt_bytes) return std::unexpected(BackupError::not_a_backup());
  const auto sealed = base64_decode(wrapped);
  if (!sealed) return std::unexpected(BackupError::not_a_backup());
  const Key256 kek = DV_TRY(crypto::derive_key(secret, *salt_bytes, kdf));
  // Too short to hold a nonce and a tag, so it counts as a slot that does not open; the check also
  // keeps the nonce split below within bounds.
  if (sealed->size() < kGcmNonceSize + kGcmTagSize) return std::optional<Key256>{};
  const std::span<const std::uint8_t> all(*sealed);
  auto plain = DV_TRY(crypto::gcm_open(kek, all.first<kGcmNonceSize>(), as_bytes(kKeyWrapLabel),
                                       all.subspan(kGcmNonceSize)));
  if (!plain) return std::optional<Key256>{};
  // The Key256 span below needs exactly this many bytes, and the rejected plaintext is wiped too.
  if (plain->size() != Key256::kSize) {
    OPENSSL_cleanse(plain->data(), plain->size());
    return std::unexpected(BackupError::not_a_backup());
  }
  Key256 data_key(std::span<const std::uint8_t, Key256::kSize>(plain->data(), Key256::kSize));
  OPENSSL_cleanse(plain->data(), plain->size());
  return std::optional<Key256>{data_key};
}

}  // namespace dv::backup
