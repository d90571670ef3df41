#pragma once
// The two commands over the lab settings: any signed-in user reads them; a
// user with settings_manage replaces them whole.
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/core/result.h"
#include "dv/domain/settings/lab_settings.h"

namespace dv::app {

// The session check, then the stored record (or the defaults).
Result<settings::LabSettings> get_settings(AppCore& app, std::string_view token);

// settings_manage, the record's checks (a failure writes and audits nothing),
// then the row and its "settings.update" entry in one transaction. Answers the
// record as given; it is not read back.
Result<settings::LabSettings> save_settings(AppCore& app, std::string_view token, settings::LabSettings record);

}  // namespace dv::app
