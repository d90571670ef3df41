#pragma once
// The JSON form of the key record, as the meta value "backup_keys" holds it:
// {"bmk":…,"kdf":{"m_kib":…,"t":…,"p":…},"salt_pw":…,"wrapped_pw":…,
//  "salt_rk":…,"wrapped_rk":…} with no white space (the record's declaration
// in backup_keys.h).
#include <string>
#include <string_view>

#include "dv/app/backup/backup_keys.h"
#include "dv/core/json/decode.h"

namespace dv::backup {

std::string backup_keys_to_json(const BackupKeys& keys);

// An object (keys in any order, unknown keys skipped, none missing or given
// twice) or an array of the six values in stored order; kdf likewise an
// object or an array of three numbers, each a u32.
Result<BackupKeys, JsonError> backup_keys_from_json(std::string_view text);

}  // namespace dv::backup
