// The release of one order checks its own permission, which follows the
// lab's verification setting, so it takes the token as it comes.
#include "dv/app/results/release_results.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/results_commands.h"

namespace dv::desktop {

Result<orders::OrderDetail> release_results(AppState& app, std::string token, Uuid id, std::int64_t version) {
  return results::release_order_results(app, token, id, version);
}

}  // namespace dv::desktop
