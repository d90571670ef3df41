#pragma once
// The two commands over the lab settings: any signed-in user reads them; a
// user with settings_manage replaces them whole.
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/domain/settings/lab_settings.h"
#include "dv/domain/settings/lab_settings_json.h"  // the answer's writer and the argument's reader

namespace dv::settings {

// The commands in the shape the command table runs them: the table checks the
// session, and settings_manage for the save, before a body runs.

// The stored record (or the defaults).
Result<LabSettings> get_settings(app::AppCore& app, const auth::Actor& actor);

// The record's checks (a failure writes and audits nothing), then the row and
// its "settings.update" entry in one transaction. Answers the record as
// given; it is not read back.
Result<LabSettings> save_settings(app::AppCore& app, const auth::Actor& actor, LabSettings record);

}  // namespace dv::settings

namespace dv::app {

// The same with the session's check first, for callers that hold a token.
Result<settings::LabSettings> get_settings(AppCore& app, std::string_view token);
Result<settings::LabSettings> save_settings(AppCore& app, std::string_view token, settings::LabSettings record);

}  // namespace dv::app
