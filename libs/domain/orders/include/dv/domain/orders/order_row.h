#pragma once
// One order as the lab board and the order lists show it: the order, its
// patient, its live tests and its bill in one row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/sex.h"
#include "dv/core/uuid.h"
#include "dv/domain/orders/order_status.h"

namespace dv::orders {

struct OrderRow {
  Uuid id;
  std::int64_t version = 0;
  std::string order_no;
  std::int64_t ordered_at = 0;
  OrderStatus status = OrderStatus::queue;
  std::optional<std::int64_t> testing_started_at;
  std::optional<std::int64_t> delivered_at;
  Uuid patient_id;
  std::string patient_name;
  std::string patient_no;
  Sex sex = Sex::Other;
  std::uint32_t age_days = 0;
  std::string phone;
  std::string whatsapp;  // empty: the same number as the phone
  std::optional<std::string> referrer_name;
  std::vector<std::string> tests;  // live, not cancelled, by position
  std::int64_t outsourced = 0;     // how many of those are sent out
  std::uint32_t max_tat_minutes = 0;
  bool has_critical = false;
  std::optional<std::int64_t> grand_total;  // paise; null without an invoice
  std::optional<std::int64_t> due;          // paise; negative when overpaid
  std::optional<std::string> handover_note;

  bool operator==(const OrderRow&) const = default;
};

// The 22 members in field order.
void write_json(json::Writer& w, const OrderRow& row);
void write_json(json::Writer& w, const std::vector<OrderRow>& rows);

}  // namespace dv::orders
