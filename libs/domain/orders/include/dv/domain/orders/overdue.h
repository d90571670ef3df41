#pragma once
// When an order under test has run past its turnaround time.
#include <cstdint>
#include <optional>
#include <vector>

#include "dv/core/uuid.h"
#include "dv/domain/orders/order_row.h"
#include "dv/domain/orders/order_status.h"

namespace dv::orders {

// Only an order in testing with a turnaround above 0 and a start time can be
// overdue: when strictly more than the turnaround has passed since the start.
// An order awaiting verification never is.
bool is_overdue(OrderStatus status, std::uint32_t max_tat_minutes, std::optional<std::int64_t> testing_started_at,
                std::int64_t now_ms);

// The ids of the overdue rows, in row order.
std::vector<Uuid> collect_overdue_ids(const std::vector<OrderRow>& rows, std::int64_t now_ms);

}  // namespace dv::orders
