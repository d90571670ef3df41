#pragma once
// The commands of result entry and verification.
#include <cstdint>
#include <string>

#include "dv/app/orders/order_detail.h"
#include "dv/desktop/command.h"
#include "dv/domain/results/save_results_input.h"

namespace dv::desktop {

struct AppState;

// results_enter; saves the sheet, issues a report version when the save
// completed the order or amended it, and answers the order's detail.
Result<orders::OrderDetail> save_results(AppState& app, std::string token, results::SaveResults input);

// results_approve with verification on, results_enter with it off.
Result<orders::OrderDetail> release_results(AppState& app, std::string token, Uuid id, std::int64_t version);

// results_approve; back to testing with the reason added to the bench note.
Result<orders::OrderDetail> send_back(AppState& app, std::string token, Uuid id, std::int64_t version,
                                      std::string reason);

// results_enter; the number of orders awaiting verification.
Result<std::int64_t> pending_verification(AppState& app, std::string token);

// results_enter, verification off; the number of orders completed.
Result<std::int64_t> release_pending(AppState& app, std::string token);

}  // namespace dv::desktop
