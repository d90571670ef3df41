/*
 * Forwards the results input with its token to the results service and returns the order detail it
 * answers with.
 */
#include "dv/app/results/save_results.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/results_commands.h"

namespace dv::desktop {

Result<orders::OrderDetail> save_results(AppState& app, std::string token, results::SaveResults input) {
  return results::save_results(app, token, input);
}

}  // namespace dv::desktop
