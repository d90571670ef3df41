#pragma once
// The plain reads and the write of referrer rows, on a connection the caller
// holds; none starts a transaction of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/domain/patients/referrer.h"
#include "dv/domain/patients/row_key.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::patients {

// Every live referrer, inactive ones included, by name in binary text order
// (upper case before lower case).
Result<std::vector<Referrer>, StoreError> load_referrers(storage::DatabaseGuard& g);

// One live referrer (inactive ones included), or none when there is no such row.
Result<std::optional<Referrer>, StoreError> load_referrer(storage::DatabaseGuard& g, const Uuid& id);

// The stored phone of a live referrer; "" when there is no such row.
Result<std::string, StoreError> load_referrer_phone(storage::DatabaseGuard& g, const Uuid& id);

// Updates the referrer with the expected version (Conflict when stale,
// NotFound "referrers" when not live), or inserts a new one; answers its id.
Result<Uuid, StoreError> write_referrer(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                        const std::optional<RowKey>& key, const ReferrerInput& values);

}  // namespace dv::patients
