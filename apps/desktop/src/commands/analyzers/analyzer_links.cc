// start_analyzer, stop_analyzer and analyzer_status: the running links, which
// the program's registry holds.
#include "dv/desktop/app_state.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/commands/analyzer_commands.h"

namespace dv::desktop {

// The link is recorded in app.analyzers, the same registry that stop_analyzer and analyzer_status
// work on, and it gets the writer identity of the person who started it.
Result<void> start_analyzer(AppState& app, const auth::Actor& actor, Uuid id) {
  // weak_from_this() gives a usable pointer only while a shared_ptr owns the state, which boot
  // ensures with make_shared. Being weak, it does not keep the state alive by itself. The log path
  // is derived from the data folder, so the link is given the same log file as boot.
  return analyzers::start_registered_link(app.analyzers, app, app.weak_from_this(), log_path_for(app.data_dir),
                                          actor.writer, id);
}

// The actor is left unnamed because stopping needs only the id. The parameter stays, since the
// command's row demands a permission and its function takes the actor that results.
Result<void> stop_analyzer(AppState& app, const auth::Actor&, Uuid id) { return analyzers::stop_link(app.analyzers, id); }

// Reads the registry of running links, not the stored analyzer records. The permission is set in
// the command's row, so the actor goes unused here too.
Result<std::vector<analyzers::LinkStatus>> analyzer_status(AppState& app, const auth::Actor&) {
  return analyzers::link_statuses(app.analyzers);
}

}  // namespace dv::desktop
