/*
 * Loads one material's chart under the database lock, after confirming only that the caller is
 * signed in.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/qc/qc_chart.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/qc_commands.h"

namespace dv::desktop {

Result<qc::QcChart> qc_chart(AppState& app, std::string token, Uuid material_id) {
  DV_TRY(auth::current_session(app, token));
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(qc::load_qc_chart(g, material_id));
}

}  // namespace dv::desktop
