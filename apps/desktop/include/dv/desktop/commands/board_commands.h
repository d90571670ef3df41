#pragma once
// The lab board, the order history, the scan box and the report-ready chat
// link. Each reads with patients_read, except the chat link (reports_print).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/desktop/command.h"
#include "dv/domain/orders/order_row.h"
#include "dv/domain/orders/order_status.h"

namespace dv::desktop {

struct AppState;

Result<JsonText> board(AppState& app, std::string token, std::string day, std::uint32_t days, std::string q,
                       bool include_earlier);
Result<JsonText> list_orders(AppState& app, std::string token, std::string day, std::uint32_t days, std::string q,
                             std::optional<orders::OrderStatus> status);
// The order ids as a JSON array of texts.
Result<JsonText> resolve_scan(AppState& app, std::string token, std::string code);
// Opens the chat link through the desktop's opener; answers null.
Result<void> open_whatsapp(AppState& app, std::string token, Uuid order_id);

}  // namespace dv::desktop

namespace dv::json {

// One of the five status names; any other text is an unknown variant.
template <>
struct Decode<orders::OrderStatus> {
  static Status read(const Value& v, orders::OrderStatus& out);
};

}  // namespace dv::json
