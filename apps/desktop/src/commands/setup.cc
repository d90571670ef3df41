/*
 * Hands the setup input to the first-run service; there is no token to pass.
 */
#include "dv/app/setup/first_run.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/auth_commands.h"

namespace dv::desktop {

Result<setup::SetupAnswer> setup(AppState& app, setup::SetupInput input) { return setup::run_setup(app, input); }

}  // namespace dv::desktop
