#pragma once
// The append-only, hash-chained audit log. Each entry stores the hash of the
// entry before it and a SHA-256 over that hash and its own fields, so an
// entry altered, inserted or removed outside the system breaks the chain
// there.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dv/core/json/value.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/tables.h"

namespace dv::storage {

// The previous hash of the first entry: 64 "0".
inline constexpr std::string_view kAuditGenesisHash =
    "0000000000000000000000000000000000000000000000000000000000000000";

// The row an entry concerns.
struct AuditEntity {
  Table table;
  Uuid id;
};

// Appends one entry inside the caller's transaction. The detail is stored as
// compact JSON with object keys in byte order.
Result<void, StoreError> append_audit(DatabaseGuard& g, std::optional<Uuid> user_id, std::string_view action,
                                      std::optional<AuditEntity> entity, json::Value detail);

// SHA-256 over the eight fields, each followed by one NUL byte, as 64
// lower-case hex digits. The empty text stands for a missing value.
std::string audit_entry_hash(std::string_view prev_hash, std::string_view id, std::int64_t at,
                             std::string_view user_id, std::string_view action, std::string_view entity,
                             std::string_view entity_id, std::string_view detail);

// Walks the log in seq order: the seq of the first entry that breaks the
// chain, or none when it is sound. Only a read failure is an error.
Result<std::optional<std::int64_t>, StoreError> verify_audit_chain(DatabaseGuard& g);
// The same on a snapshot connection (one read transaction, no lock).
Result<std::optional<std::int64_t>, StoreError> verify_audit_chain(db::Connection& conn);

}  // namespace dv::storage
