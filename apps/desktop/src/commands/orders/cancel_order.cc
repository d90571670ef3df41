/*
 * Cancels an order and returns its detail from the same call, so no separate reload follows; the
 * reason is moved in.
 */
#include "dv/app/orders/status_moves.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/orders_commands.h"

namespace dv::desktop {

Result<orders::OrderDetail> cancel_order(AppState& app, std::string token, Uuid id, std::int64_t version,
                                         std::string reason) {
  return orders::cancel_order_with_detail(app, token, id, version, std::move(reason));
}

}  // namespace dv::desktop
