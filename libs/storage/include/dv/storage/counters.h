#pragma once
// Named number sequences (patient numbers, per-day order numbers, …).
#include <cstdint>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/database_lock.h"

namespace dv::storage {

// The next number of a scope: 1 first, then one more each call. It runs in
// the caller's transaction, so a rollback gives the number back. A value
// beyond 4294967295 is Integrity "counter {scope} overflow".
Result<std::uint32_t, StoreError> next_counter(DatabaseGuard& g, std::string_view scope);

}  // namespace dv::storage
