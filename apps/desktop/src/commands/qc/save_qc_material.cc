/*
 * Saves a control material for a caller with the write permission and returns the store's result
 * as text; the key is filled only when an id and version are given.
 */
#include "dv/app/auth/session_check.h"
#include "dv/app/qc/qc_materials.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/qc_commands.h"

namespace dv::desktop {

Result<std::string> save_qc_material(AppState& app, std::string token, std::optional<IdVersion> id,
                                     qc::QcMaterialInput input) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::qc_write));
  std::optional<qc::QcMaterialKey> key;
  if (id) key = qc::QcMaterialKey{id->id, id->version};
  return DV_TRY(qc::run_save_qc_material(app.db, actor.writer, key, input)).to_string();
}

}  // namespace dv::desktop
