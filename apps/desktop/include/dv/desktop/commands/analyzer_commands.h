#pragma once
// The running analyzer links: start, stop and their status. They live in the
// program's registry, beside the state the program keeps alive, so these
// bodies take the AppState; the row checks analyzers_manage before them.
// The other analyzer commands are services (dv/app/analyzers/analyzer_commands.h).
#include <vector>

#include "dv/app/analyzers/link_registry.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::desktop {

struct AppState;

Result<void> start_analyzer(AppState& app, const auth::Actor& actor, Uuid id);
// Null also when nothing of that id runs; not audited.
Result<void> stop_analyzer(AppState& app, const auth::Actor& actor, Uuid id);
Result<std::vector<analyzers::LinkStatus>> analyzer_status(AppState& app, const auth::Actor& actor);

}  // namespace dv::desktop
