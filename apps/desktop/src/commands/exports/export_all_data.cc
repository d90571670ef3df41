/*
 * Sends the token, password and destination to the full data export, adding the running app's
 * version.
 */
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/exports_commands.h"

namespace dv::desktop {

Result<exports::ExportReply> export_all_data(AppState& app, std::string token, std::string password,
                                             std::string dest) {
  return exports::run_export_all_data(app, app.app_version, token, password, dest);
}

}  // namespace dv::desktop
