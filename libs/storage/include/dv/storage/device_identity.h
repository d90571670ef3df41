#pragma once
// The installation's fixed identity, created at the first start.
#include "dv/core/api_error.h"
#include "dv/core/result.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::storage {

// Reads meta "org_id", "branch_id" and "device_id", creating each missing one
// as a new UUIDv7 text. Opens no transaction: called with none open, each new
// key is committed at once. Errors come converted (store_error_to_api).
Result<DeviceIdentity> ensure_device_identity(DatabaseGuard& g);

}  // namespace dv::storage
