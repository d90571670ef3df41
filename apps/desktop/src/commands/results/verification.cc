// The verification commands hand their arguments to the services unchanged.
#include "dv/app/results/release_results.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/results_commands.h"

namespace dv::desktop {

// The caller's version travels with the id; the service gets both as given.
Result<orders::OrderDetail> release_results(AppState& app, std::string token, Uuid id, std::int64_t version) {
  return results::release_order_results(app, token, id, version);
}

// An empty reason is not caught at this layer.
Result<orders::OrderDetail> send_back(AppState& app, std::string token, Uuid id, std::int64_t version,
                                      std::string reason) {
  return results::send_back_order(app, token, id, version, reason);
}

// The service's number, or its error, is returned as it comes.
Result<std::int64_t> pending_verification(AppState& app, std::string token) {
  return results::pending_verification(app, token);
}

// Takes no order id or version, unlike release_results, which names one order.
Result<std::int64_t> release_pending(AppState& app, std::string token) { return results::release_pending(app, token); }

}  // namespace dv::desktop
