// list_analyzers, save_analyzer and serial_ports: what the analyzer form reads
// and writes.
#include "dv/app/analyzers/analyzer_store.h"
#include "dv/app/auth/session_check.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/analyzer_commands.h"
#include "dv/platform/serial_ports.h"

namespace dv::desktop {

// The permission is checked before this function takes the database lock, which g then holds until
// the array is built.
Result<JsonText> list_analyzers(AppState& app, std::string token) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::analyzers_manage));
  auto g = DV_TRY(storage::lock_database(app.db));
  std::string out = "[";
  for (const auto& row : DV_TRY(analyzers::list_analyzer_rows(g))) {
    // While out holds only the opening bracket its size is 1 and no comma is added, so two rows
    // give [a,b] and no rows give [].
    if (out.size() > 1) out += ",";
    out += analyzers::analyzer_row_json(row);
  }
  return JsonText{out + "]"};
}

// A given id and version together become the key passed to the store; without them the key stays
// empty. The actor comes from the permission check, so the save runs under that user's writer.
Result<std::string> save_analyzer(AppState& app, std::string token, std::optional<IdVersion> id,
                                  analyzers::AnalyzerInput input) {
  const auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::analyzers_manage));
  std::optional<analyzers::AnalyzerKey> key;
  if (id) key = analyzers::AnalyzerKey{id->id, id->version};
  return DV_TRY(analyzers::run_save_analyzer(app.db, actor.writer, key, input)).to_string();
}

// Needs the same permission as the analyzer form, though no database is read here.
Result<std::vector<std::string>> serial_ports(AppState& app, std::string token) {
  DV_TRY(auth::require_permission(app, token, auth::Permission::analyzers_manage));
  return platform::list_serial_ports();
}

}  // namespace dv::desktop
