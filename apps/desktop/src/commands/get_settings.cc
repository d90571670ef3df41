/*
 * Returns the lab settings for the given token through the settings module's own command.
 */
#include "dv/app/settings/settings_commands.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/settings_commands.h"

namespace dv::desktop {

Result<settings::LabSettings> get_settings(AppState& app, std::string token) { return app::get_settings(app, token); }

}  // namespace dv::desktop
