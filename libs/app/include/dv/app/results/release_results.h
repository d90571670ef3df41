#pragma once
// Verification: releasing one order, sending one back to the bench, the
// count of orders awaiting verification, and the batch release once
// verification is switched off.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/orders/order_detail.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/sqlite.h"

namespace dv::results {

// awaiting_verification -> completed (results_approve with verification on,
// who and when recorded; results_enter with it off), then the order's next
// report version and its fresh detail.
Result<orders::OrderDetail> release_order_results(app::AppCore& app, std::string_view token, const Uuid& order_id,
                                                  std::int64_t version);

// awaiting_verification or queue -> testing with "Sent back: {reason}" added
// to the bench note as a line of its own (results_approve; 5+ characters).
Result<orders::OrderDetail> send_back_order(app::AppCore& app, std::string_view token, const Uuid& order_id,
                                            std::int64_t version, std::string_view reason);

// The live orders awaiting verification, of any date (results_enter).
Result<std::int64_t> pending_verification(app::AppCore& app, std::string_view token);

// With verification off: completes every order awaiting verification in one
// transaction (all or none), then issues each its report version; answers
// how many were completed.
Result<std::int64_t> release_pending(app::AppCore& app, std::string_view token);

// The "id" column of every row as text, in row order.
Result<std::vector<std::string>, StoreError> collect_id_texts(db::Statement& st);

// The release of one order awaiting verification (completeness, the status,
// verifier and completion columns, the audit entry) inside the caller's
// transaction; no version check when `version` is absent.
Result<void, StoreError> apply_release(storage::DatabaseGuard& g, const auth::Actor& actor, const Uuid& order_id,
                                       std::optional<std::int64_t> version, bool verification_on, std::int64_t now);

// A UUID in any standard text form (plain 32 digits, hyphenated, braced,
// urn:uuid:), either case; else the domain error "invalid id".
Result<Uuid, DomainError> parse_id(std::string_view text);

}  // namespace dv::results
