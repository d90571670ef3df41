/*
 * Lists the control materials as JSON for any signed-in user; no write permission is needed, and
 * the session is checked before the lock.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/qc/qc_materials.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/qc_commands.h"

namespace dv::desktop {

Result<JsonText> list_qc(AppState& app, std::string token) {
  DV_TRY(auth::current_session(app, token));
  auto g = DV_TRY(storage::lock_database(app.db));
  return JsonText{qc::qc_materials_json(DV_TRY(qc::list_qc_materials(g)))};
}

}  // namespace dv::desktop
