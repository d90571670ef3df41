#pragma once
// One row of the orders table as every reader of orders sees it.
#include <cstdint>
#include <optional>
#include <string>

#include "dv/core/uuid.h"
#include "dv/domain/orders/order_status.h"

namespace dv::orders {

struct Order {
  Uuid id;
  std::int64_t version = 0;
  std::string order_no;  // booking day as YYMMDD and the day's number
  Uuid patient_id;
  std::optional<Uuid> referrer_id;
  std::int64_t ordered_at = 0;
  OrderStatus status = OrderStatus::queue;
  std::optional<std::int64_t> testing_started_at;
  std::optional<std::int64_t> completed_at;
  std::optional<std::int64_t> delivered_at;
  std::optional<std::string> cancel_reason;
  std::string notes;
  std::string technician_note;
  std::optional<Uuid> tested_by;
  std::optional<Uuid> verified_by;
  std::optional<std::int64_t> verified_at;
  std::int64_t report_version = 0;
  std::optional<std::int64_t> handover_due;  // paise still owed at handover
  std::optional<std::string> handover_note;
  std::string department;

  bool operator==(const Order&) const = default;
};

}  // namespace dv::orders
