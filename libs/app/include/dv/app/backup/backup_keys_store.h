#pragma once
// The backup key record in the meta table under "backup_keys".
#include "dv/app/app_core.h"
#include "dv/app/backup/backup_keys.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/database_lock.h"

namespace dv::backup {

// Writes the stored form inside the caller's transaction.
Result<void, StoreError> save_backup_keys(storage::DatabaseGuard& g, const BackupKeys& keys);

// Takes and releases the database lock itself. No record: Validation
// "Backup is not set up"; a record that does not read: Internal "json: …".
Result<BackupKeys> load_backup_keys(app::AppCore& app);
// The same on the caller's locked connection (inside its transaction).
// The refusal of an unreadable record never quotes the record.
Result<BackupKeys> load_backup_keys(storage::DatabaseGuard& g);

}  // namespace dv::backup
