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

Result<BackupKeys> load_backup_keys(app::AppCore& app) {
  auto g = DV_TRY(storage::lock_database(app.db));
  auto text = DV_TRY(storage::meta_get(g, kBackupKeysKey));
  if (!text) return std::unexpected(ApiError::validation("Backup is not set up"));
  auto keys = backup_keys_from_json(*text);
  if (!keys) return std::unexpected(store_error_to_api(StoreError(keys.error())));
  return std::move(*keys);
}

}  // namespace dv::backup
