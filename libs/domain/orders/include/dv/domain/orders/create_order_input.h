#pragma once
// What reception sends to book an order, and the numbers booking forms.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/time.h"
#include "dv/core/uuid.h"
#include "dv/domain/billing/payment.h"

namespace dv::orders {

struct OrderItem {
  std::string kind;  // exactly "test" or "package"; anything else is refused at booking
  Uuid id;

  bool operator==(const OrderItem&) const = default;
};

struct CreateOrder {
  Uuid patient_id;
  std::optional<Uuid> referrer_id;
  std::string department;
  std::string notes;
  std::vector<OrderItem> items;  // the lines in the order they appear
  std::int64_t discount = 0;     // paise
  std::string discount_reason;   // missing: empty
  std::optional<billing::PaymentInput> payment;

  bool operator==(const CreateOrder&) const = default;
};

// "order:day:2026-12-15" / "sample:day:2026-12-15": the per-day counter scopes.
std::string day_counter_key(const Date& date);
// YYMMDD and the day's sequence padded to at least four digits.
std::string format_day_number(const Date& date, std::uint32_t sequence);

}  // namespace dv::orders

namespace dv::json {
template <>
struct Decode<orders::OrderItem> {
  static Status read(const Value& v, orders::OrderItem& out);
};
template <>
struct Decode<orders::CreateOrder> {
  static Status read(const Value& v, orders::CreateOrder& out);
};
}  // namespace dv::json
