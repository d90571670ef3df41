/*
 * Ties order statuses to their text and decides which moves between them are allowed. Naming and
 * parsing share one array indexed by the enum's value, so its order must follow the enum's.
 */
#include "dv/domain/orders/order_status.h"

#include <array>

namespace dv::orders {
namespace {

constexpr std::array<std::string_view, 5> kNames{"queue", "testing", "awaiting_verification", "completed", "cancelled"};

}  // namespace

std::string_view order_status_name(OrderStatus s) { return kNames[static_cast<std::size_t>(s)]; }

Result<OrderStatus, std::string> parse_order_status(std::string_view text) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == text) return static_cast<OrderStatus>(i);
  }
  return std::unexpected("order status " + std::string(text));
}

Result<void, DomainError> check_status_transition(OrderStatus from, OrderStatus to) {
  using enum OrderStatus;
  // Stays false unless a case allows the move, so staying in the same status is refused, and
  // nothing leads out of completed or cancelled.
  bool allowed = false;
  switch (from) {
    case queue: allowed = to == testing || to == cancelled; break;
    case testing: allowed = to == queue || to == awaiting_verification || to == completed; break;
    case awaiting_verification: allowed = to == testing || to == completed; break;
    case completed:
    case cancelled: break;
  }
  if (allowed) return {};
  return std::unexpected(
      DomainError::transition(std::string(order_status_name(from)), std::string(order_status_name(to))));
}

}  // namespace dv::orders
