/*
 * Runs the dashboard query for the caller's token and returns the answer as JSON text.
 */
#include "dv/app/analytics/dashboard.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/analytics_commands.h"

namespace dv::desktop {

// The function shares its name with the analytics namespace. A name before :: is looked up without
// regard to functions, so analytics::run_analytics still reaches the namespace.
Result<JsonText> analytics(AppState& app, std::string token, analytics::AnalyticsQuery query) {
  // An error leaves here, before any JSON is written, so a caller never gets a partial text.
  auto d = DV_TRY(analytics::run_analytics(app, token, query));
  json::Writer w;
  // The unqualified call lets the compiler find the write_json that belongs to the dashboard's
  // type through its arguments.
  write_json(w, d);
  return JsonText{w.take()};
}

}  // namespace dv::desktop
