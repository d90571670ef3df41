/*
 * Moves orders between states through the orders module. The moves on a single order take its
 * version and, once they succeed, load the order again for the reply; delivery works on a list of
 * ids and returns a number instead.
 */
#include "dv/app/orders/status_moves.h"

#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/lifecycle_commands.h"

namespace dv::desktop {

Result<orders::OrderDetail> start_testing(AppState& app, std::string token, Uuid id, std::int64_t version) {
  DV_TRY(orders::start_testing(app, token, id, version));
  // Reached only when the move has succeeded, so the reply is read after the change.
  return orders::load_order_detail(app, id);
}

Result<orders::OrderDetail> back_to_queue(AppState& app, std::string token, Uuid id, std::int64_t version) {
  DV_TRY(orders::back_to_queue(app, token, id, version));
  return orders::load_order_detail(app, id);
}

Result<orders::OrderDetail> cancel_order(AppState& app, std::string token, Uuid id, std::int64_t version,
                                         std::string reason) {
  DV_TRY(orders::cancel_order(app, token, id, version, reason));
  return orders::load_order_detail(app, id);
}

// No versions are taken with the ids, and no order is reloaded.
Result<std::int64_t> mark_delivered(AppState& app, std::string token, std::vector<Uuid> ids,
                                    std::optional<std::string> due_reason) {
  return orders::mark_delivered(app, token, ids, due_reason);
}

// Works on one order with its version and a reason, unlike mark_delivered.
Result<orders::OrderDetail> mark_undelivered(AppState& app, std::string token, Uuid id, std::int64_t version,
                                             std::string reason) {
  DV_TRY(orders::mark_undelivered(app, token, id, version, reason));
  return orders::load_order_detail(app, id);
}

}  // namespace dv::desktop
