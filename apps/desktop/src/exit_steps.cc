// The exit routine's steps of the analyzer and backup subsystems.
#include "dv/app/analyzers/link_registry.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/running_program.h"
#include "dv/desktop/exit_routine.h"

namespace dv::desktop {

ExitSteps program_exit_steps() {
  return ExitSteps{
      .running_analyzers = [](AppState& app) { return analyzers::running_link_ids(app.analyzers); },
      .stop_link = [](AppState& app, const Uuid& id) { return analyzers::stop_link(app.analyzers, id); },
      // Without backups set up the step succeeds without a file. A start
      // check still running is not waited for: that backup prunes nothing.
      .exit_backup = [](AppState& app) -> Result<void> { return run_forced_backup(app); },
  };
}

}  // namespace dv::desktop
