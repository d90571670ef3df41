/*
 * Moves the settings record into the settings service, along with the token, and returns the
 * settings it answers with.
 */
#include "dv/app/settings/settings_commands.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/settings_commands.h"

namespace dv::desktop {

Result<settings::LabSettings> save_settings(AppState& app, std::string token, settings::LabSettings record) {
  return app::save_settings(app, token, std::move(record));
}

}  // namespace dv::desktop
