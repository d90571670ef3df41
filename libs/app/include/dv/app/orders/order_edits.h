#pragma once
// Edits of a booked order: cancelling one test, putting it back, changing
// the discount. The bill lines are never edited by hand: the invoice is
// recomputed from the lines that still have a live test, in the same
// transaction. Money already taken is never moved here; a bill that falls
// below what was paid shows a negative due, and the refund is recorded with
// the billing commands.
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
#include "dv/domain/billing/payment.h"
#include "dv/storage/database_lock.h"

namespace dv::orders {

struct BillRebuild {
  // The stored discount when the rebuild had to lower it to the new subtotal.
  std::optional<std::int64_t> discount_capped_from;
  std::int64_t total_before = 0;
  std::int64_t total_after = 0;
  std::int64_t paid_net = 0;  // payments less refunds
};

// A discount chosen by the user, replacing the stored one.
struct NewDiscount {
  std::int64_t amount = 0;
  std::string reason;
};

// Payments count positive, refunds negative; a sum past 64 bits is refused
// as "bill amount is too large".
Result<std::int64_t, DomainError> net_paid(const std::vector<billing::Payment>& payments);

// Recomputes and stores the order's invoice inside the caller's transaction:
// the lines with at least one live test, with the new discount or else the
// stored one (capped at the new subtotal).
Result<BillRebuild, StoreError> rebuild_order_bill(storage::DatabaseGuard& g, const auth::Actor& actor,
                                                   const Uuid& order_id,
                                                   const std::optional<NewDiscount>& new_discount);

Result<void> cancel_test(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version,
                         const Uuid& order_test_id, std::string_view reason);
Result<void> restore_test(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version,
                          const Uuid& order_test_id);
Result<void> edit_discount(app::AppCore& app, std::string_view token, const Uuid& order_id, std::int64_t version,
                           std::int64_t discount, std::string_view reason);

// The commands' bodies, behind the check their rows state (orders_write;
// billing_write for the discount): the edit as above, then the order's
// detail as it now stands.
Result<OrderDetail> cancel_test(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                                Uuid order_test_id, std::string reason);
Result<OrderDetail> restore_test(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                                 Uuid order_test_id);
Result<OrderDetail> edit_discount(app::AppCore& app, const auth::Actor& actor, Uuid id, std::int64_t version,
                                  std::int64_t discount, std::string reason);

}  // namespace dv::orders
