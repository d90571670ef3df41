// The automatic-backup thread of the backup subsystem.
#include <thread>

#include "dv/app/backup/backup_schedule.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/commands/running_program.h"
#include "dv/platform/app_log.h"
#include "dv/storage/database_lock.h"

namespace dv::desktop {

void start_auto_backup(const std::filesystem::path& log_path, std::weak_ptr<AppState> app) {
  auto state = app.lock();
  if (!state) return;
  backup::BackupEnv env = backup_env(*state);
  state.reset();
  // Detached: it holds the state only while deciding and never delays the
  // end of the process; a backup running at exit finishes before the exit
  // backup, which waits for the backup lock.
  std::thread([app = std::move(app), env = std::move(env), log_path] {
    const storage::LockHoldTag tag("automatic backup");
    backup::auto_backup_loop(
        std::weak_ptr<app::AppCore>(app), env,
        [](std::chrono::seconds interval) {
          std::this_thread::sleep_for(interval);
          return true;
        },
        [&](const std::string& line) { platform::append_log_line(log_path, line); });
  }).detach();
}

}  // namespace dv::desktop
