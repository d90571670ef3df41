#pragma once
// Where an order stands. Stored in orders.status and sent in JSON as the
// lower-case names.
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

}  // namespace dv::orders
