#include "dv/app/backup/backup_keys_store.h"

#include "dv/app/backup/backup_keys_json.h"
#include "dv/storage/meta.h"

namespace dv::backup {
namespace {

constexpr std::string_view kBackupKeysKey = "backup_keys";

}  // namespace

Result<void, StoreError> save_backup_keys(storage::DatabaseGuard& g, const BackupKeys& keys) {
  return storage::meta_set(g, kBackupKeysKey, backup_keys_to_json(keys));
}

Result<BackupKeys> load_backup_keys(storage::DatabaseGuard& g) {
  auto text = DV_TRY(storage::meta_get(g, kBackupKeysKey));
  if (!text) return std::unexpected(ApiError::validation("Backup is not set up"));
  auto keys = backup_keys_from_json(*text);
  // The reader's message quotes the value it refused, which may be the data
  // key itself: the answer (logged, stored as a failure, audited) names only
  // the field's place, never its content.
  if (!keys) {
    std::string said = keys.error().display();
    bool quotes_nothing = said.starts_with("missing field") || said.starts_with("duplicate field");
    return std::unexpected(ApiError::internal("json: " + (quotes_nothing ? said : "the backup key record cannot be read")));
  }
  return std::move(*keys);
}

Result<BackupKeys> load_backup_keys(app::AppCore& app) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return load_backup_keys(g);
}

}  // namespace dv::backup
