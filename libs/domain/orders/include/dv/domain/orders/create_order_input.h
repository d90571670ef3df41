#pragma once
// What reception sends to book an order, and the numbers booking forms.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/record/json.h"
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

constexpr auto declare_record(record::Of<OrderItem>) {
  using namespace record::fields;
  return record::table<OrderItem>("OrderItem", text("kind", &OrderItem::kind), id("id", &OrderItem::id));
}

// "discount_reason" may be missing (empty), "referrer_id" and "payment" too
// (absent); the rest are required.
constexpr auto declare_record(record::Of<CreateOrder>) {
  using namespace record::fields;
  using namespace record::codec;
  using C = CreateOrder;
  return record::table<C>("CreateOrder", id("patient_id", &C::patient_id),
                          field<Optional<Id>>("referrer_id", &C::referrer_id).optional(),
                          text("department", &C::department), text("notes", &C::notes),
                          field<List<Record<OrderItem>>>("items", &C::items), paise("discount", &C::discount),
                          text("discount_reason", &C::discount_reason).or_default(),
                          field<Optional<Record<billing::PaymentInput>>>("payment", &C::payment).optional());
}

// "order:day:2026-12-15" / "sample:day:2026-12-15": the per-day counter scopes.
std::string day_counter_key(const Date& date);
// YYMMDD and the day's sequence padded to at least four digits.
std::string format_day_number(const Date& date, std::uint32_t sequence);

}  // namespace dv::orders
