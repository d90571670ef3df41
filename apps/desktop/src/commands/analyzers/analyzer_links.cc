// start_analyzer, stop_analyzer and analyzer_status: the running links.
#include "dv/app/auth/session_check.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/commands/analyzer_commands.h"

namespace dv::desktop {

Result<void> start_analyzer(AppState& app, std::string token, Uuid id) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::analyzers_manage));
  return analyzers::start_registered_link(app.analyzers, app, app.weak_from_this(), log_path_for(app.data_dir),
                                          actor.writer, id);
}

Result<void> stop_analyzer(AppState& app, std::string token, Uuid id) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::analyzers_manage));
  return analyzers::stop_link(app.analyzers, id);
}

Result<JsonText> analyzer_status(AppState& app, std::string token) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::analyzers_manage));
  return json_array(DV_TRY(analyzers::link_statuses(app.analyzers)));
}

}  // namespace dv::desktop
