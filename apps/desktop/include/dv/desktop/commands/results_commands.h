#pragma once
// The release of one order: its permission depends on the lab's settings
// (results_approve with verification on, results_enter with it off), so its
// body checks it; the other result and report commands name their services.
#include <cstdint>
#include <string>

#include "dv/app/orders/order_detail.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

Result<orders::OrderDetail> release_results(AppState& app, std::string token, Uuid id, std::int64_t version);

}  // namespace dv::desktop
