// The exit routine's steps of the analyzer and backup subsystems.
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/backup_commands.h"
#include "dv/desktop/exit_routine.h"

namespace dv::desktop {

ExitSteps program_exit_steps() {
  return ExitSteps{
      // No analyzer link runs until the analyzers arrive.
      .running_analyzers = [](AppState&) -> Result<std::vector<Uuid>> { return std::vector<Uuid>{}; },
      .stop_link = [](AppState&, const Uuid&) -> Result<void> { return {}; },
      // Without backups set up the step succeeds without a file.
      .exit_backup = [](AppState& app) -> Result<void> { return run_forced_backup(app); },
  };
}

}  // namespace dv::desktop
