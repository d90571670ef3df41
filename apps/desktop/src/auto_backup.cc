// The automatic-backup thread of the backup subsystem.
#include "dv/desktop/boot.h"

namespace dv::desktop {

void start_auto_backup(const std::filesystem::path&, std::weak_ptr<AppState>) {
  // Nothing to schedule until the backups arrive; the backup subsystem starts
  // its loop here.
}

}  // namespace dv::desktop
