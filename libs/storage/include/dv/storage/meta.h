#pragma once
// Single text values by key in the meta table, stored and returned unchanged.
#include <optional>
#include <string>
#include <string_view>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/database_lock.h"

namespace dv::storage {

// No value (not an error) when the key is absent.
Result<std::optional<std::string>, StoreError> meta_get(DatabaseGuard& g, std::string_view key);
// The same on a snapshot connection.
Result<std::optional<std::string>, StoreError> meta_get(db::Connection& conn, std::string_view key);
// Adds the key or replaces its value.
Result<void, StoreError> meta_set(DatabaseGuard& g, std::string_view key, std::string_view value);
// Deleting an absent key succeeds.
Result<void, StoreError> meta_delete(DatabaseGuard& g, std::string_view key);

}  // namespace dv::storage
