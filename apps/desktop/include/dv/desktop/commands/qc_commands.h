#pragma once
// The commands of quality control. Reading the materials and a chart needs
// only a signed-in session; saving a material and recording a run need
// qc_write.
#include <optional>
#include <string>

#include "dv/desktop/command.h"
#include "dv/domain/qc/qc_records.h"

namespace dv::desktop {

struct AppState;

Result<JsonText> list_qc(AppState& app, std::string token);
Result<qc::QcChart> qc_chart(AppState& app, std::string token, Uuid material_id);

// Answers the material's id.
Result<std::string> save_qc_material(AppState& app, std::string token, std::optional<IdVersion> id,
                                     qc::QcMaterialInput input);
Result<qc::QcRunOutcome> add_qc_run(AppState& app, std::string token, Uuid material_id, double value,
                                    std::string comment);

}  // namespace dv::desktop
