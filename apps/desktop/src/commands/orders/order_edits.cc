/*
 * Changes one order and replies with its detail, in two steps: the edit gets the token and the
 * order's version, then the order is loaded again. A failed edit returns its error and skips the
 * load.
 */
#include "dv/app/orders/order_edits.h"

#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/lifecycle_commands.h"

namespace dv::desktop {

Result<orders::OrderDetail> cancel_test(AppState& app, std::string token, Uuid id, std::int64_t version,
                                        Uuid order_test_id, std::string reason) {
  DV_TRY(orders::cancel_test(app, token, id, version, order_test_id, reason));
  // The load takes no token, so it must stay after the call that does.
  return orders::load_order_detail(app, id);
}

// Takes no reason, unlike cancel_test and edit_discount.
Result<orders::OrderDetail> restore_test(AppState& app, std::string token, Uuid id, std::int64_t version,
                                         Uuid order_test_id) {
  DV_TRY(orders::restore_test(app, token, id, version, order_test_id));
  return orders::load_order_detail(app, id);
}

Result<orders::OrderDetail> edit_discount(AppState& app, std::string token, Uuid id, std::int64_t version,
                                          std::int64_t discount, std::string reason) {
  DV_TRY(orders::edit_discount(app, token, id, version, discount, reason));
  return orders::load_order_detail(app, id);
}

}  // namespace dv::desktop
