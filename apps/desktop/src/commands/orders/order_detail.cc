/*
 * Returns one order's detail for viewing; the token goes along to the orders module.
 */
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/orders_commands.h"

namespace dv::desktop {

Result<orders::OrderDetail> order_detail(AppState& app, std::string token, Uuid id) {
  return orders::view_order_detail(app, token, id);
}

}  // namespace dv::desktop
