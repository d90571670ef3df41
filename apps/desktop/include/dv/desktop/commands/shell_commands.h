#pragma once
// The commands of the application shell itself.
#include <string>

#include "dv/core/json/writer.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

// What the sign-in screen needs before anyone signs in.
struct BootStatus {
  bool needs_setup = false;  // no live user yet
  std::string lab_name;      // empty while no settings are stored
  std::string app_version;
};
void write_json(json::Writer& w, const BootStatus& s);

Result<BootStatus> boot_status(AppState& app);
// null after a good boot, else the boot error record, as a value.
Result<JsonText> boot_error(const ManagedState& managed);
// Ends the event loop for a restart; never answers.
NoAnswer restart_app(const CommandEnv& env);
// "ui: " and the front end's report with each line feed as " | ".
Result<void> client_log(const ManagedState& managed, std::string message);
// Refuses every call.
Result<void> seed_demo(AppState& app, std::string token);

}  // namespace dv::desktop
