#pragma once
// The JSON form of the key record, as the meta value "backup_keys" holds it:
// {"bmk":…,"kdf":{"m_kib":…,"t":…,"p":…},"salt_pw":…,"wrapped_pw":…,
//  "salt_rk":…,"wrapped_rk":…} with no white space.
#include <string>
#include <string_view>

#include "dv/app/backup/backup_keys.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"

namespace dv::backup {

void write_kdf(json::Writer& w, const crypto::Kdf& kdf);
std::string backup_keys_to_json(const BackupKeys& keys);

// An object (keys in any order, unknown keys skipped, none missing or given
// twice) or an array of the six values in stored order; kdf likewise an
// object or an array of three numbers, each a u32.
Result<BackupKeys, JsonError> backup_keys_from_json(std::string_view text);

}  // namespace dv::backup

namespace dv::json {

template <>
struct Decode<crypto::Kdf> {
  static Status read(const Value& v, crypto::Kdf& out);
};
template <>
struct Decode<backup::BackupKeys> {
  static Status read(const Value& v, backup::BackupKeys& out);
};

}  // namespace dv::json
