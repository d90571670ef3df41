/*
 * Serves the support info, the support bundle and the support page, adding the app version to the
 * first two.
 */
#include "dv/desktop/build_settings.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/exports_commands.h"

namespace dv::desktop {

Result<support::SupportInfo> support_check(AppState& app, std::string token) {
  return support::support_check(app, app.app_version, token);
}

Result<support::SupportInfo> support_bundle(AppState& app, std::string token, std::string dest) {
  return support::support_bundle(app, app.app_version, token, dest);
}

// Takes no token or AppState: the opener comes from the command environment.
Result<void> open_support(const CommandEnv& env) { return env.opener.open(kSupportUrl); }

}  // namespace dv::desktop
