#pragma once
// Saving an order's result sheet: the transaction on a held connection, and
// the save_results command around it.
#include <cstdint>
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/orders/order_detail.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/domain/results/save_results_input.h"
#include "dv/storage/database_lock.h"

namespace dv::results {

struct SaveContext {
  const auth::Actor& actor;
  std::int64_t now = 0;  // every time stamp the save writes itself
  bool require_verification = false;
  bool amendment = false;  // a completed order whose amendment the caller accepted
};

// One transaction: version check, test updates, overrides, entries,
// calculated values, received marks of outsourced tests, the order's note
// and status, the amendment reason, the audit entry. Answers whether a
// report version is due; on any failure nothing of the save remains.
Result<bool, StoreError> save_order_results(storage::DatabaseGuard& g, const SaveResults& input,
                                            const SaveContext& context);
// Its body, run inside the caller's transaction (the data generator's day).
Result<bool, StoreError> apply_order_results(storage::DatabaseGuard& g, const SaveResults& input,
                                             const SaveContext& context);

// The save_results command: results_enter; a cancelled order is refused; a
// completed order is an amendment that needs a reason (5+ characters) and a
// pathologist or admin. Issues the report version a save makes due and
// answers the order's fresh detail.
Result<orders::OrderDetail> save_results(app::AppCore& app, std::string_view token, const SaveResults& input);

}  // namespace dv::results
