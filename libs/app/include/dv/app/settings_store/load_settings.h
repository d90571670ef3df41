#pragma once
// The lab settings as the rest of the system reads and stores them: one JSON
// text under the meta key "settings", read afresh at every call.
#include "dv/app/app_core.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/domain/settings/lab_settings.h"
#include "dv/storage/database_lock.h"

namespace dv::app {

// The stored record, or the defaults while none is stored. Takes and releases
// the database lock itself, so the caller must not hold it. A stored text
// that does not read answers Internal "json: " and the reader's message.
Result<settings::LabSettings> load_settings(AppCore& app);
// The same on the caller's locked connection.
Result<settings::LabSettings, StoreError> read_settings(storage::DatabaseGuard& g);

// Writes the record inside the caller's transaction.
Result<void, StoreError> store_settings(storage::DatabaseGuard& g, const settings::LabSettings& s);

}  // namespace dv::app
