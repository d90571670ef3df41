/*
 * Entry points for quality control that take an already resolved actor. The two reads lock the
 * database here and pass the guard on, whereas the two writes pass app.db itself, because the
 * functions they call take the lock and open the transaction themselves; no lock should be held
 * when calling them.
 */
#include "dv/app/qc/qc_commands.h"

#include "dv/app/qc/qc_chart.h"
#include "dv/app/qc/qc_materials.h"
#include "dv/app/qc/qc_runs.h"

namespace dv::qc {

Result<std::vector<QcMaterial>> list_qc(app::AppCore& app, const auth::Actor&) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(list_qc_materials(g));
}

Result<QcChart> qc_chart(app::AppCore& app, const auth::Actor&, Uuid material_id) {
  auto g = DV_TRY(storage::lock_database(app.db));
  return DV_TRY(load_qc_chart(g, material_id));
}

Result<Uuid> save_qc_material(app::AppCore& app, const auth::Actor& actor, std::optional<QcMaterialKey> id,
                              QcMaterialInput input) {
  return run_save_qc_material(app.db, actor.writer, id, input);
}

Result<QcRunOutcome> add_qc_run(app::AppCore& app, const auth::Actor& actor, Uuid material_id, double value,
                                std::string comment) {
  return run_add_qc_run(app.db, actor.writer, material_id, value, comment);
}

}  // namespace dv::qc
