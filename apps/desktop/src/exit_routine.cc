#include "dv/desktop/exit_routine.h"

#include <cstdio>

#include "dv/desktop/app_state.h"
#include "dv/platform/app_log.h"

namespace dv::desktop {

std::string lock_hold_line(const storage::LockHold& hold) {
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1f", static_cast<double>(hold.held.count()) / 1000.0);
  return "longest database lock hold: " + std::string(ms) + " ms (" + (hold.tag.empty() ? "no command" : hold.tag) +
         ")";
}

void on_run_event(const ManagedState* managed, RunEvent event, const ExitSteps& steps) {
  if (event != RunEvent::Exit || !managed || managed->boot_error()) return;
  auto app = managed->app();
  if (!app) return;
  // The session's figure, before the exit steps add their own holds.
  platform::append_log_line(managed->log_path, lock_hold_line(storage::longest_lock_hold(app->db)));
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
