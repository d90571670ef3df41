#pragma once
// The two order commands that stay handlers: the report-ready chat link,
// handed to the desktop's opener, and cancelling an order, which judges its
// reason before the session.
#include <cstdint>
#include <string>

#include "dv/app/auth/actor.h"
#include "dv/app/orders/order_detail.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

// reports_print (in its row); opens the link through the desktop's opener
// and answers null.
Result<void> open_whatsapp(AppState& app, const auth::Actor& actor, Uuid order_id);

// The reason (5+ characters), then orders_write, the move to cancelled, and
// the order's detail.
Result<orders::OrderDetail> cancel_order(AppState& app, std::string token, Uuid id, std::int64_t version,
                                         std::string reason);

}  // namespace dv::desktop
