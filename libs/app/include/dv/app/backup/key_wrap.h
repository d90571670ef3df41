#pragma once
// A slot holds the backup data key wrapped under one secret (the backup
// password or the recovery key): Argon2id turns the secret and a fresh salt
// into a key-encryption key, which seals the data key with AES-256-GCM.
#include <optional>
#include <string>
#include <string_view>

#include "dv/app/backup/backup_error.h"
#include "dv/app/crypto/kdf.h"
#include "dv/app/crypto/key256.h"
#include "dv/core/result.h"

namespace dv::backup {

inline constexpr std::size_t kSlotSaltBytes = 16;
// Associated data of every wrap: binds the sealed bytes to this one use.
// Backup files carry slots made with it, so it never changes.
inline constexpr std::string_view kKeyWrapLabel = "DV-BMK01";

struct WrappedSlot {
  std::string salt;     // 16 bytes as 32 lower-case hex characters
  std::string wrapped;  // nonce(12) ‖ ciphertext(32) ‖ tag(16), padded standard Base64: 80 characters

  bool operator==(const WrappedSlot&) const = default;
};

// Wraps the data key under the secret (its exact UTF-8 bytes).
// Errors: Crypto/Hash from the key derivation, Crypto/BadKey from the cipher.
Result<WrappedSlot, BackupError> wrap_data_key(std::string_view secret, const crypto::Kdf& kdf,
                                               const crypto::Key256& data_key);

// Opens a slot with the secret. No key (not an error) when the secret does not
// open it. Errors: NotABackup for a salt that is not hex, wrapped text that is
// not padded Base64 or a sealed value that is not 32 bytes; Crypto as above.
Result<std::optional<crypto::Key256>, BackupError> unwrap_data_key(std::string_view salt, std::string_view wrapped,
                                                                   std::string_view secret, const crypto::Kdf& kdf);

}  // namespace dv::backup
