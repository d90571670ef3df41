#pragma once
// Where an order stands. Stored in orders.status and sent in JSON as the
// lower-case names.
#include "dv/core/record/codecs.h"
#include <string>
#include <string_view>

#include "dv/core/domain_error.h"
#include "dv/core/result.h"

namespace dv::orders {

enum class OrderStatus { queue, testing, awaiting_verification, completed, cancelled };

// "queue", "testing", "awaiting_verification", "completed", "cancelled".
std::string_view order_status_name(OrderStatus s);

// Exact, case-sensitive match of the whole text; otherwise the error text
// "order status " followed by the text as received.
Result<OrderStatus, std::string> parse_order_status(std::string_view text);

// The one rule of status moves: queue -> testing or cancelled; testing ->
// queue, awaiting_verification or completed; awaiting_verification ->
// testing or completed; completed and cancelled are final. Anything else,
// a move to the same status included, is the Transition error naming both.
Result<void, DomainError> check_status_transition(OrderStatus from, OrderStatus to);

// Sent, received and stored by these names.
constexpr record::EnumNames<OrderStatus> declare_enum(record::Of<OrderStatus>) {
  return {"OrderStatus", order_status_name, 5};
}

// A status as JSON and as the stored column; a stored text that is no status
// fails with parse_order_status's words.
struct StatusName : record::codec::Enum<OrderStatus> {
  static record::Converted<OrderStatus> from_stored(const std::string& raw) {
    auto status = parse_order_status(raw);
    if (!status) return std::unexpected(std::move(status.error()));
    return *status;
  }
};

}  // namespace dv::orders
