/*
 * Lists the orders of a day range as a JSON array, with an optional status filter that is decoded
 * from its text by the reader at the end.
 */
#include "dv/app/orders/board.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/board_commands.h"

namespace dv::desktop {

Result<JsonText> list_orders(AppState& app, std::string token, std::string day, std::uint32_t days, std::string q,
                             std::optional<orders::OrderStatus> status) {
  auto rows = DV_TRY(orders::list_orders_in_range(app, token, day, days, q, status));
  json::Writer w;
  w.begin_array();
  for (const auto& r : rows) write_json(w, r);
  w.end_array();
  return JsonText{w.take()};
}

}  // namespace dv::desktop

namespace dv::json {

Status Decode<orders::OrderStatus>::read(const Value& v, orders::OrderStatus& out) {
  std::size_t index = 0;
  // The names must stay in the order of the OrderStatus values, because the index is cast straight
  // to the enum: "testing" is at index 1 and becomes value 1.
  DV_TRY(read_variant(v, {"queue", "testing", "awaiting_verification", "completed", "cancelled"}, index));
  out = static_cast<orders::OrderStatus>(index);
  return {};
}

}  // namespace dv::json
