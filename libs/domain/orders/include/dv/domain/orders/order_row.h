#pragma once
// One order as the lab board and the order lists show it: the order, its
// patient, its live tests and its bill in one row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/sex.h"
#include "dv/core/uuid.h"
#include "dv/domain/orders/order_records.h"
#include "dv/domain/orders/order_status.h"
#include "dv/domain/patients/patient.h"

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

// The live tests' names, stored as one JSON array text (json_group_array),
// so a name is one entry whatever characters it holds.
struct TestNames {
  using Value = std::vector<std::string>;
  static constexpr record::Stored stored = record::Stored::Text;
  static void write(json::Writer& w, const Value& names) { w.value(names); }
  static json::Status read(const json::Value& j, Value& out) { return json::read(j, out); }
  static record::Converted<Value> from_stored(const std::string& raw);
  static std::string ts(record::TsSink&) { return "string[]"; }
};

// Read from orders (alias o) joined to its patient (p), its referrer (rf) and
// its live invoice (i); the rest are counts over the order's tests.
constexpr auto declare_record(record::Of<OrderRow>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<OrderRow>(
      "OrderRow", id("id", &OrderRow::id), integer("version", &OrderRow::version),
      text("order_no", &OrderRow::order_no), time_ms("ordered_at", &OrderRow::ordered_at),
      field<StatusName>("status", &OrderRow::status),
      field<Optional<TimeMs>>("testing_started_at", &OrderRow::testing_started_at),
      field<Optional<TimeMs>>("delivered_at", &OrderRow::delivered_at),
      id("patient_id", &OrderRow::patient_id).selected_as("p.id"),
      text("patient_name", &OrderRow::patient_name).selected_as("p.name"),
      text("patient_no", &OrderRow::patient_no).selected_as("p.patient_no"),
      field<patients::SexName>("sex", &OrderRow::sex).selected_as("p.sex"),
      field<U32Integral>("age_days", &OrderRow::age_days).selected_as("p.age_days"),
      text("phone", &OrderRow::phone).selected_as("p.phone"),
      text("whatsapp", &OrderRow::whatsapp).selected_as("p.whatsapp"),
      field<Optional<Text>>("referrer_name", &OrderRow::referrer_name).selected_as("rf.name"),
      field<TestNames>("tests", &OrderRow::tests)
          .selected_as("(SELECT json_group_array(t.name ORDER BY ot.position) FROM order_tests ot "
                       "JOIN tests t ON t.id = ot.test_id\n"
                       "    WHERE ot.order_id = o.id AND ot.deleted_at IS NULL AND ot.cancelled_at IS NULL)"),
      integer("outsourced", &OrderRow::outsourced)
          .selected_as("(SELECT count(*) FROM order_tests ot WHERE ot.order_id = o.id AND ot.deleted_at IS NULL\n"
                       "    AND ot.cancelled_at IS NULL AND ot.outsourced_to IS NOT NULL)"),
      field<U32Integral>("max_tat_minutes", &OrderRow::max_tat_minutes)
          .selected_as("(SELECT coalesce(max(t.tat_minutes), 0) FROM order_tests ot JOIN tests t ON t.id = ot.test_id\n"
                       "    WHERE ot.order_id = o.id AND ot.deleted_at IS NULL AND ot.cancelled_at IS NULL)"),
      boolean("has_critical", &OrderRow::has_critical)
          .selected_as("EXISTS (SELECT 1 FROM results r JOIN order_tests ot ON ot.id = r.order_test_id\n"
                       "    WHERE r.order_id = o.id AND r.deleted_at IS NULL AND ot.cancelled_at IS NULL\n"
                       "    AND r.flag IN ('critical_low', 'critical_high'))"),
      field<Optional<Paise>>("grand_total", &OrderRow::grand_total).selected_as("i.grand_total"),
      field<Optional<Paise>>("due", &OrderRow::due)
          .selected_as("i.grand_total - coalesce((SELECT sum(CASE pm.kind WHEN 'payment' THEN pm.amount "
                       "ELSE -pm.amount END)\n"
                       "    FROM payments pm WHERE pm.invoice_id = i.id AND pm.deleted_at IS NULL), 0)"),
      field<Optional<Text>>("handover_note", &OrderRow::handover_note));
}

using record::write_json;
void write_json(json::Writer& w, const std::vector<OrderRow>& rows);

}  // namespace dv::orders
