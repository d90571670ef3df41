/*
 * Creates and opens the data key that backups depend on. One random data key is wrapped twice,
 * under the backup password and under a random recovery key, so either secret alone brings it back
 * through open_with_secret.
 */
#include "dv/app/backup/backup_keys.h"

#include <array>

#include "dv/app/backup/recovery_key.h"
#include "dv/core/codec.h"
#include "dv/core/random.h"

namespace dv::backup {

using crypto::Key256;

Result<CreatedBackupKeys, BackupError> create_backup_keys(std::string_view backup_password, const crypto::Kdf& kdf) {
  Key256 data_key;
  fill_random(data_key.data(), Key256::kSize);
  std::array<std::uint8_t, kRecoveryKeyBytes> recovery{};
  fill_random(recovery.data(), recovery.size());
  std::string recovery_key = format_recovery_key(recovery);
  OPENSSL_cleanse(recovery.data(), recovery.size());

  const WrappedSlot pw = DV_TRY(wrap_data_key(backup_password, kdf, data_key));
  // The wrapping secret is the formatted text, not the raw bytes, which are already wiped.
  const WrappedSlot rk = DV_TRY(wrap_data_key(recovery_key, kdf, data_key));
  BackupKeys keys{hex_encode(data_key.bytes()), pw.salt, pw.wrapped, rk.salt, rk.wrapped, kdf};
  // keys does not contain the recovery key, so this return is the one chance to hand it out.
  return CreatedBackupKeys{std::move(keys), std::move(recovery_key)};
}

Result<Key256, BackupError> parse_data_key(std::string_view bmk) {
  auto bytes = hex_decode(bmk);
  if (!bytes || bytes->size() != Key256::kSize) {
    // Decoded bytes of the wrong length may still be key material, so they are wiped on this path
    // too.
    if (bytes) OPENSSL_cleanse(bytes->data(), bytes->size());
    return std::unexpected(BackupError::not_set_up());
  }
  Key256 key(std::span<const std::uint8_t, Key256::kSize>(bytes->data(), Key256::kSize));
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

// An empty unwrap means the secret does not fit that slot, so the recovery slot is tried next; an
// error ends the attempt at once.
Result<Key256, BackupError> open_with_secret(const KeySlots& slots, std::string_view secret, const crypto::Kdf& kdf) {
  if (auto key = DV_TRY(unwrap_data_key(slots.salt_pw, slots.wrapped_pw, secret, kdf))) return *key;
  if (auto key = DV_TRY(unwrap_data_key(slots.salt_rk, slots.wrapped_rk, secret, kdf))) return *key;
  return std::unexpected(BackupError::wrong_secret());
}

}  // namespace dv::backup
