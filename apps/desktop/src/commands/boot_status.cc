#include "dv/app/auth/user_store.h"
#include "dv/app/settings_store/load_settings.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/shell_commands.h"

namespace dv::desktop {

Result<BootStatus> boot_status(AppState& app) {
  std::int64_t users = 0;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    users = DV_TRY(auth::count_users(g));
  }
  // Read after the count's lock is released: the two never nest.
  auto lab = DV_TRY(app::load_settings(app));
  return BootStatus{users == 0, std::move(lab.lab_name), app.app_version};
}

}  // namespace dv::desktop
