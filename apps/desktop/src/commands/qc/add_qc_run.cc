/*
 * Records a control run for one material, using the writer of the actor that the permission check
 * returns, and replies with the run's outcome.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/qc/qc_runs.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/qc_commands.h"

namespace dv::desktop {

Result<qc::QcRunOutcome> add_qc_run(AppState& app, std::string token, Uuid material_id, double value,
                                    std::string comment) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::qc_write));
  return qc::run_add_qc_run(app.db, actor.writer, material_id, value, comment);
}

}  // namespace dv::desktop
