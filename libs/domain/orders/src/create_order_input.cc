#include "dv/domain/orders/create_order_input.h"

#include <cstdio>

#include "dv/core/json/core_types.h"

namespace dv::orders {

std::string day_counter_key(const Date& date) { return "day:" + date.to_string(); }

std::string format_day_number(const Date& date, std::uint32_t sequence) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02u%02u%04u", ((date.year % 100) + 100) % 100, date.month, date.day,
                sequence);
  return text;
}

}  // namespace dv::orders

namespace dv::json {

Status Decode<orders::OrderItem>::read(const Value& v, orders::OrderItem& out) {
  return RecordReader(v, "struct OrderItem").field("kind", out.kind).field("id", out.id).finish();
}

Status Decode<orders::CreateOrder>::read(const Value& v, orders::CreateOrder& out) {
  return RecordReader(v, "struct CreateOrder")
      .field("patient_id", out.patient_id)
      .optional("referrer_id", out.referrer_id)
      .field("department", out.department)
      .field("notes", out.notes)
      .field("items", out.items)
      .field("discount", out.discount)
      .field_or_default("discount_reason", out.discount_reason)
      .optional("payment", out.payment)
      .finish();
}

}  // namespace dv::json
