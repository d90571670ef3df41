/*
 * Decides whether an order has been in testing longer than its turnaround, and collects the ids of
 * such rows in row order.
 */
#include "dv/domain/orders/overdue.h"

namespace dv::orders {

bool is_overdue(OrderStatus status, std::uint32_t max_tat_minutes, std::optional<std::int64_t> testing_started_at,
                std::int64_t now_ms) {
  if (status != OrderStatus::testing || max_tat_minutes == 0 || !testing_started_at) return false;
  // In 64 bits: minutes times 60 000 passes 2^31 from 35 792 minutes on.
  std::int64_t allowed_ms = static_cast<std::int64_t>(max_tat_minutes) * 60'000;
  // Strictly more: with 60 minutes, 3 600 000 ms after the start is still in time and 3 600 001 is
  // overdue.
  return now_ms - *testing_started_at > allowed_ms;
}

std::vector<Uuid> collect_overdue_ids(const std::vector<OrderRow>& rows, std::int64_t now_ms) {
  std::vector<Uuid> ids;
  for (const auto& row : rows) {
    if (is_overdue(row.status, row.max_tat_minutes, row.testing_started_at, now_ms)) ids.push_back(row.id);
  }
  return ids;
}

}  // namespace dv::orders
