/*
 * Builds the desktop program's state on top of app::AppCore, which receives the data folder,
 * secret store, live database connection and clock. The rest is filled from build constants and
 * from the opener passed in.
 */
#include "dv/desktop/app_state.h"

#include "dv/desktop/app_info.h"
#include "dv/desktop/build_settings.h"
#include "dv/desktop/exit_routine.h"

namespace dv::desktop {

// Boot opens and migrates the database before it hands the connection over here. The store,
// connection and opener are moved in, so the caller's own variables must not be used for them
// afterwards.
AppState::AppState(std::filesystem::path dir, std::unique_ptr<storage::SecretStore> store, db::Connection live,
                   platform::Opener open, const Clock& clock)
    : app::AppCore(std::move(dir), std::move(store), std::move(live), clock),
      identifier(kAppIdentifier),
      app_version(kAppVersion),
      opener(std::move(open)),
      update_keys(built_in_update_keys()),
      installer_backup(program_exit_steps().exit_backup) {}

}  // namespace dv::desktop
