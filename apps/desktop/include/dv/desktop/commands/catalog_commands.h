#pragma once
// The test catalogue's command with rules of its own; the others are the
// catalogue's services (dv/app/catalog/catalog_commands.h).
#include <string>

#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

// catalog_write before the file is read, and again before each row's save: a
// session signed out or locked during a long import stops it.
Result<JsonText> import_tests_csv(AppState& app, std::string token, std::string path);

}  // namespace dv::desktop
