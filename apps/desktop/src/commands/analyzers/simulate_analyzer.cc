/*
 * Runs the simulator for one analyzer and sample number once the caller's permission to manage
 * analyzers is confirmed, with the time taken from the app's clock.
 */
#include "dv/app/analyzers/simulator.h"
#include "dv/app/auth/session_check.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/analyzer_commands.h"

namespace dv::desktop {

Result<std::uint64_t> simulate_analyzer(AppState& app, std::string token, Uuid id, std::string sample_no) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::analyzers_manage));
  return analyzers::run_simulate_analyzer(app.db, app.identity, id, sample_no, app.clock.now_ms());
}

}  // namespace dv::desktop
