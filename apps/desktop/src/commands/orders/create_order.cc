/*
 * Passes a new order's input to the orders module, moved rather than copied, and returns its
 * detail.
 */
#include "dv/app/orders/create_order.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/orders_commands.h"

namespace dv::desktop {

Result<orders::OrderDetail> create_order(AppState& app, std::string token, orders::CreateOrder input) {
  return orders::create_order(app, token, std::move(input));
}

}  // namespace dv::desktop
