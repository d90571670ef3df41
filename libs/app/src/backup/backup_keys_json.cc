/*
 * Converts BackupKeys to and from JSON text; text that does not parse yields a JsonError.
 */
#include "dv/app/backup/backup_keys_json.h"

namespace dv::backup {

std::string backup_keys_to_json(const BackupKeys& keys) { return record::json_text(keys); }

Result<BackupKeys, JsonError> backup_keys_from_json(std::string_view text) {
  return json::from_text<BackupKeys>(text);
}

}  // namespace dv::backup
