#pragma once
// The backup key record: one random 32-byte data key that encrypts every
// backup, kept as hex inside the encrypted database so scheduled backups need
// no password, plus two wrapped copies of it (under the backup password and
// under the recovery key) that backup files carry in their clear header.
#include <string>
#include <string_view>

#include "dv/app/backup/backup_error.h"
#include "dv/app/backup/key_wrap.h"
#include "dv/app/crypto/kdf.h"
#include "dv/app/crypto/key256.h"
#include "dv/core/result.h"

namespace dv::backup {

inline constexpr std::size_t kDataKeyBytes = 32;

struct BackupKeys {
  std::string bmk;         // the data key, 64 lower-case hex characters
  std::string salt_pw;     // password slot
  std::string wrapped_pw;
  std::string salt_rk;     // recovery slot
  std::string wrapped_rk;
  crypto::Kdf kdf;         // applies to both slots

  bool operator==(const BackupKeys&) const = default;
};

// As the meta value "backup_keys" holds it, in this key order; read as an
// object or as an array of the six values.
constexpr auto declare_record(record::Of<BackupKeys>) {
  using namespace record::fields;
  return record::table<BackupKeys>("BackupKeys", text("bmk", &BackupKeys::bmk),
                                   field<record::codec::Record<crypto::Kdf>>("kdf", &BackupKeys::kdf),
                                   text("salt_pw", &BackupKeys::salt_pw), text("wrapped_pw", &BackupKeys::wrapped_pw),
                                   text("salt_rk", &BackupKeys::salt_rk), text("wrapped_rk", &BackupKeys::wrapped_rk))
      .accepting_array();
}

struct CreatedBackupKeys {
  BackupKeys keys;
  std::string recovery_key;  // shown to the user once; never stored
};

// A new data key and recovery key, the data key wrapped under the backup
// password and under the recovery key text (hyphens included).
Result<CreatedBackupKeys, BackupError> create_backup_keys(std::string_view backup_password, const crypto::Kdf& kdf);

// The data key of a bmk text: hex of either case that decodes to exactly 32
// bytes, else NotSetUp.
Result<crypto::Key256, BackupError> parse_data_key(std::string_view bmk);

// The two slots as a backup's header or the key record holds them.
struct KeySlots {
  std::string_view salt_pw;
  std::string_view wrapped_pw;
  std::string_view salt_rk;
  std::string_view wrapped_rk;
};
inline KeySlots slots_of(const BackupKeys& k) { return {k.salt_pw, k.wrapped_pw, k.salt_rk, k.wrapped_rk}; }

// Opens with a typed secret, exactly as typed (not trimmed, case kept, hyphens
// neither added nor removed): the password slot first, then the recovery
// slot. Neither opens: WrongSecret. Any other error stops at once.
Result<crypto::Key256, BackupError> open_with_secret(const KeySlots& slots, std::string_view secret,
                                                     const crypto::Kdf& kdf);

}  // namespace dv::backup
