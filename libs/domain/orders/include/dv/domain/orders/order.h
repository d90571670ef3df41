/*
 * Holds an order as plain values and declares, beside the struct, the table that ties each key to
 * its member and to a codec. Reading and writing both follow that table, so a member added to the
 * struct alone is compared by equality but neither loaded nor sent. Moments are kept as raw
 * integers and only the table's time codecs mark them as milliseconds.
 */
#pragma once
// One row of the orders table as every reader of orders sees it.
#include <cstdint>
#include <optional>
#include <string>

#include "dv/core/record/json.h"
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
  // The default serves only a freshly built value; a stored text that names no status fails the
  // read instead of falling back to queue.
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
  // Absent and 0 are different values here, so test for presence before using the amount.
  std::optional<std::int64_t> handover_due;  // paise still owed at handover
  std::optional<std::string> handover_note;
  std::string department;

  // Compares the version too, so two readings of one order differ once its version has moved.
  bool operator==(const Order&) const = default;
};

// The columns in their stored order, which is also the JSON key order.
constexpr auto declare_record(record::Of<Order>) {
  using namespace record::fields;
  using namespace record::codec;
  // No field is marked optional() here, unlike the nullable ones of CreateOrder.
  return record::table<Order>(
      "Order", id("id", &Order::id), integer("version", &Order::version), text("order_no", &Order::order_no),
      id("patient_id", &Order::patient_id), field<Optional<Id>>("referrer_id", &Order::referrer_id),
      time_ms("ordered_at", &Order::ordered_at), field<StatusName>("status", &Order::status),
      field<Optional<TimeMs>>("testing_started_at", &Order::testing_started_at),
      field<Optional<TimeMs>>("completed_at", &Order::completed_at),
      field<Optional<TimeMs>>("delivered_at", &Order::delivered_at),
      field<Optional<Text>>("cancel_reason", &Order::cancel_reason), text("notes", &Order::notes),
      text("technician_note", &Order::technician_note), field<Optional<Id>>("tested_by", &Order::tested_by),
      field<Optional<Id>>("verified_by", &Order::verified_by),
      field<Optional<TimeMs>>("verified_at", &Order::verified_at),
      integer("report_version", &Order::report_version),
      field<Optional<Paise>>("handover_due", &Order::handover_due),
      field<Optional<Text>>("handover_note", &Order::handover_note), text("department", &Order::department));
}

}  // namespace dv::orders
