#pragma once
// The rows that hang off an order: its bill lines, its tubes and its tests
// (an order test joined with its bill line and its catalogue test).
#include <cstdint>
#include <optional>
#include <string>

#include "dv/core/record/json.h"
#include "dv/core/uuid.h"

namespace dv::orders {

// One bill line; a package is one line. Fixed at booking, so no version.
struct OrderLine {
  Uuid id;
  std::string kind;  // "test" or "package"
  Uuid ref_id;       // the catalogue test or package
  std::string description;
  std::int64_t price = 0;  // paise
  std::uint32_t gst_rate_bp = 0;

  bool operator==(const OrderLine&) const = default;
};

// One tube: one per distinct sample type of the order.
struct Sample {
  Uuid id;
  std::int64_t version = 0;
  std::string sample_no;
  std::string sample_type;
  std::string status;  // "pending", "collected" or "rejected"
  std::optional<std::int64_t> collected_at;
  std::optional<std::string> reject_reason;

  bool operator==(const Sample&) const = default;
};

// One test of an order (packages expanded). Code, name, category, method and
// turnaround are the catalogue test's current values; the line's kind and
// description are those stored at booking.
struct OrderTest {
  Uuid id;
  std::int64_t version = 0;
  Uuid line_id;
  std::string line_kind;
  std::string line_description;
  Uuid test_id;
  std::string test_code;
  std::string test_name;
  std::string category;
  std::string method;
  std::uint32_t tat_minutes = 0;
  std::optional<Uuid> sample_id;
  std::int64_t position = 0;
  bool skipped = false;
  std::optional<std::string> skip_reason;
  std::optional<std::string> outsourced_to;
  std::optional<std::int64_t> outsourced_at;
  std::optional<std::int64_t> external_received_at;
  std::string comment;
  std::optional<std::int64_t> cancelled_at;  // set while the test is cancelled
  std::optional<Uuid> cancelled_by;
  std::optional<std::string> cancel_reason;

  bool operator==(const OrderTest&) const = default;
};

// A 32-bit count stored as an integer; one outside 32 bits fails with the
// words the order readers have always used.
struct U32Integral : record::codec::U32 {
  static record::Converted<std::uint32_t> from_stored(std::int64_t raw) {
    if (raw < 0 || raw > 4294967295LL) return std::unexpected("out of range integral type conversion attempted");
    return static_cast<std::uint32_t>(raw);
  }
};

constexpr auto declare_record(record::Of<OrderLine>) {
  using namespace record::fields;
  return record::table<OrderLine>("OrderLine", id("id", &OrderLine::id), text("kind", &OrderLine::kind),
                                  id("ref_id", &OrderLine::ref_id), text("description", &OrderLine::description),
                                  paise("price", &OrderLine::price),
                                  field<U32Integral>("gst_rate_bp", &OrderLine::gst_rate_bp));
}

// Read from order_tests (alias ot) joined to its catalogue test (t) and its
// bill line (l).
constexpr auto declare_record(record::Of<OrderTest>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<OrderTest>(
      "OrderTest", id("id", &OrderTest::id), integer("version", &OrderTest::version),
      id("line_id", &OrderTest::line_id), text("line_kind", &OrderTest::line_kind).selected_as("l.kind"),
      text("line_description", &OrderTest::line_description).selected_as("l.description"),
      id("test_id", &OrderTest::test_id), text("test_code", &OrderTest::test_code).selected_as("t.code"),
      text("test_name", &OrderTest::test_name).selected_as("t.name"),
      text("category", &OrderTest::category).selected_as("t.category"),
      text("method", &OrderTest::method).selected_as("t.method"),
      field<U32Integral>("tat_minutes", &OrderTest::tat_minutes).selected_as("t.tat_minutes"),
      field<Optional<Id>>("sample_id", &OrderTest::sample_id), integer("position", &OrderTest::position),
      boolean("skipped", &OrderTest::skipped), field<Optional<Text>>("skip_reason", &OrderTest::skip_reason),
      field<Optional<Text>>("outsourced_to", &OrderTest::outsourced_to),
      field<Optional<TimeMs>>("outsourced_at", &OrderTest::outsourced_at),
      field<Optional<TimeMs>>("external_received_at", &OrderTest::external_received_at),
      text("comment", &OrderTest::comment), field<Optional<TimeMs>>("cancelled_at", &OrderTest::cancelled_at),
      field<Optional<Id>>("cancelled_by", &OrderTest::cancelled_by),
      field<Optional<Text>>("cancel_reason", &OrderTest::cancel_reason));
}

constexpr auto declare_record(record::Of<Sample>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<Sample>("Sample", id("id", &Sample::id), integer("version", &Sample::version),
                               text("sample_no", &Sample::sample_no), text("sample_type", &Sample::sample_type),
                               text("status", &Sample::status),
                               field<Optional<TimeMs>>("collected_at", &Sample::collected_at),
                               field<Optional<Text>>("reject_reason", &Sample::reject_reason));
}

}  // namespace dv::orders
