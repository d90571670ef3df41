#pragma once
// The lab settings commands. Each hands its decoded arguments to its service;
// the reply is the record's JSON object.
#include <string>

#include "dv/desktop/command.h"
#include "dv/domain/settings/lab_settings.h"
#include "dv/domain/settings/lab_settings_json.h"

namespace dv::desktop {

struct AppState;

Result<settings::LabSettings> get_settings(AppState& app, std::string token);
Result<settings::LabSettings> save_settings(AppState& app, std::string token, settings::LabSettings record);

}  // namespace dv::desktop
