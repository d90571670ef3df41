/*
 * Loads the order board for a day range and search text, then writes it out as JSON text; a failed
 * load returns before any writing starts.
 */
#include "dv/app/orders/board.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/board_commands.h"

namespace dv::desktop {

Result<JsonText> board(AppState& app, std::string token, std::string day, std::uint32_t days, std::string q,
                       bool include_earlier) {
  auto b = DV_TRY(orders::run_board(app, token, day, days, q, include_earlier));
  json::Writer w;
  write_json(w, b);
  return JsonText{w.take()};
}

}  // namespace dv::desktop
