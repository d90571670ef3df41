#pragma once
// The quality-control commands in the shape the command table runs them: the
// table checks the session, and qc_write for the two writes, before a body
// runs, and hands it the acting user.
#include <optional>
#include <string>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"
#include "dv/domain/qc/qc_records.h"

namespace dv::qc {

// Every live material (list_qc_materials).
Result<std::vector<QcMaterial>> list_qc(app::AppCore& app, const auth::Actor& actor);

// The material's chart (load_qc_chart).
Result<QcChart> qc_chart(app::AppCore& app, const auth::Actor& actor, Uuid material_id);

// A new material, or an edit of the one `id` names at the version the form
// read (run_save_qc_material); answers the material's id.
Result<Uuid> save_qc_material(app::AppCore& app, const auth::Actor& actor, std::optional<QcMaterialKey> id,
                              QcMaterialInput input);

// One run recorded and judged (run_add_qc_run).
Result<QcRunOutcome> add_qc_run(app::AppCore& app, const auth::Actor& actor, Uuid material_id, double value,
                                std::string comment);

}  // namespace dv::qc
