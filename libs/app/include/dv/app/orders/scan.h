#pragma once
// A scanned or typed order or tube number to the orders it names.
#include <string_view>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/core/uuid.h"
#include "dv/storage/database_lock.h"

namespace dv::orders {

// At most 5 ids, newest booking first: the live orders whose order number or
// tube number is the code trimmed and upper-cased, or, when every match is
// cancelled, the cancelled ones. A blank code answers nothing.
Result<std::vector<Uuid>> resolve_scan(app::AppCore& app, std::string_view token, std::string_view code);

// The lookup itself, on the caller's lock, for a code already upper-cased.
Result<std::vector<Uuid>, StoreError> find_scanned_orders(storage::DatabaseGuard& g, std::string_view code);

// The resolve_scan command's body (patients_read in its row).
Result<std::vector<Uuid>> resolve_scan(app::AppCore& app, const auth::Actor& actor, std::string code);

}  // namespace dv::orders
