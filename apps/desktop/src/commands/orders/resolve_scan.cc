/*
 * Turns a scanned code into a JSON array of id strings; the reply is an array even when a single
 * id is found.
 */
#include "dv/app/orders/scan.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/board_commands.h"

namespace dv::desktop {

Result<JsonText> resolve_scan(AppState& app, std::string token, std::string code) {
  auto ids = DV_TRY(orders::resolve_scan(app, token, code));
  json::Writer w;
  w.begin_array();
  for (const auto& id : ids) w.string(id.to_string());
  w.end_array();
  return JsonText{w.take()};
}

}  // namespace dv::desktop
