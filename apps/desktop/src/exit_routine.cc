#include "dv/desktop/exit_routine.h"

#include "dv/desktop/app_state.h"
#include "dv/platform/app_log.h"

namespace dv::desktop {

void on_run_event(const ManagedState* managed, RunEvent event, const ExitSteps& steps) {
  if (event != RunEvent::Exit || !managed) return;
  auto app = managed->app();
  if (!app) return;
  // Every link thread has ended before the backup begins; the registry lock
  // is held only while the ids are copied.
  if (auto ids = steps.running_analyzers(*app)) {
    for (const auto& id : *ids) (void)steps.stop_link(*app, id);
  }
  if (auto backup = steps.exit_backup(*app); !backup) {
    platform::append_log_line(managed->log_path, "exit backup failed: " + backup.error().message);
  }
}

}  // namespace dv::desktop
