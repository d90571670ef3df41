#pragma once
// The commands of one order's page and of booking: both answer the order's
// full detail.
#include <string>

#include "dv/app/orders/order_detail.h"
#include "dv/desktop/command.h"
#include "dv/domain/orders/create_order_input.h"

namespace dv::desktop {

struct AppState;

// patients_read; each successful call leaves one "orders.view" audit entry.
Result<orders::OrderDetail> order_detail(AppState& app, std::string token, Uuid id);

// orders_write; books the order with its bill and answers its detail.
Result<orders::OrderDetail> create_order(AppState& app, std::string token, orders::CreateOrder input);

}  // namespace dv::desktop
