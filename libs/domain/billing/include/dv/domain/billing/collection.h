#pragma once
// The money of a span of lab days: takings and refunds per payment mode, what
// was billed, and for the collection screen the payments themselves, the
// bills still owed, a day-by-day series and the takings per staff member.
// Records and their JSON; the queries live with the store.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/domain_error.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::billing {

struct ModeTotal {
  std::string mode;  // the payment mode's text
  std::int64_t payments = 0;
  std::int64_t refunds = 0;
  std::int64_t count = 0;  // payment and refund rows together

  bool operator==(const ModeTotal&) const = default;
};

struct CollectionSummary {
  std::vector<ModeTotal> by_mode;  // by mode text
  std::int64_t net = 0;            // payments less refunds over every mode
  std::int64_t billed = 0;         // live bills of the span whose order is not cancelled
  std::int64_t discount = 0;
  std::int64_t invoices = 0;

  bool operator==(const CollectionSummary&) const = default;
};

// One payment or refund row of the span.
struct CollectionEntry {
  std::int64_t at = 0;
  std::string kind;
  std::int64_t amount = 0;  // positive; kind gives the direction
  std::string mode;
  std::string reference;
  std::string reason;
  std::string bill_no;
  Uuid order_id;
  std::string patient_name;
  std::optional<std::string> by_name;  // none: no creator, or one that is no user

  bool operator==(const CollectionEntry&) const = default;
};

// One bill of the span with money still owed on it.
struct DueEntry {
  Uuid order_id;
  std::string bill_no;
  std::int64_t issued_at = 0;
  std::string patient_name;
  std::string phone;
  std::int64_t total = 0;
  std::int64_t due = 0;  // over all its payments, whatever their dates; above 0

  bool operator==(const DueEntry&) const = default;
};

// A label and two whole numbers: a day's takings and billing, or a staff
// name's takings and row count.
struct LabelValues {
  std::string label;
  std::int64_t value1 = 0;
  std::int64_t value2 = 0;

  bool operator==(const LabelValues&) const = default;
};

struct CollectionDetail {
  CollectionSummary summary;
  std::int64_t refunds = 0;
  // Every bill with money owed counts, not only those listed in dues.
  std::int64_t outstanding = 0;
  std::vector<CollectionEntry> transactions;  // newest first, at most kMaxTransactions
  std::vector<DueEntry> dues;                 // largest due first, at most kMaxDues
  std::vector<LabelValues> daily;             // day, collected, billed; oldest first
  std::vector<LabelValues> by_staff;          // name, collected, count; largest takings first

  bool operator==(const CollectionDetail&) const = default;
};

inline constexpr int kMaxTransactions = 2000;
inline constexpr int kMaxDues = 500;

// Checked sums over the mode list; a figure past 64 bits is refused as "bill
// amount is too large", never wrapped.
Result<std::int64_t, DomainError> net_of_modes(const std::vector<ModeTotal>& by_mode);
Result<std::int64_t, DomainError> refunds_of_modes(const std::vector<ModeTotal>& by_mode);

// A list of label-and-two-numbers entries under the keys K gives: "daily"
// as {day, collected, billed}, "by_staff" as {name, collected, count}.
template <class K>
struct LabelValuesAs {
  using Value = std::vector<LabelValues>;
  static void write(json::Writer& w, const Value& rows) {
    w.begin_array();
    for (const auto& r : rows) {
      w.begin_object().member(K::label, r.label).member(K::value1, r.value1).member(K::value2, r.value2).end_object();
    }
    w.end_array();
  }
  static json::Status read(const json::Value& j, Value& out) {
    if (!j.is_array()) return std::unexpected(json::invalid_type(j, "a sequence"));
    out.clear();
    for (const auto& item : j.as_array()) {
      LabelValues r;
      DV_TRY(json::RecordReader(item, K::struct_name)
                 .field(K::label, r.label)
                 .field(K::value1, r.value1)
                 .field(K::value2, r.value2)
                 .finish());
      out.push_back(std::move(r));
    }
    return {};
  }
  static std::string ts(record::TsSink&) {
    return "{ " + std::string(K::label) + ": string; " + std::string(K::value1) + ": number; " +
           std::string(K::value2) + ": number }[]";
  }
};

struct DailyKeys {
  static constexpr std::string_view struct_name = "struct DailyFigures";
  static constexpr std::string_view label = "day", value1 = "collected", value2 = "billed";
};
struct StaffKeys {
  static constexpr std::string_view struct_name = "struct StaffFigures";
  static constexpr std::string_view label = "name", value1 = "collected", value2 = "count";
};

// Read from the payments of a span grouped by mode.
constexpr auto declare_record(record::Of<ModeTotal>) {
  using namespace record::fields;
  return record::table<ModeTotal>(
      "ModeTotal", text("mode", &ModeTotal::mode),
      paise("payments", &ModeTotal::payments)
          .selected_as("coalesce(sum(CASE kind WHEN 'payment' THEN amount ELSE 0 END), 0)"),
      paise("refunds", &ModeTotal::refunds)
          .selected_as("coalesce(sum(CASE kind WHEN 'refund' THEN amount ELSE 0 END), 0)"),
      integer("count", &ModeTotal::count).selected_as("count(*)"));
}

// The whole reply of `collection` (and the "summary" of the detail).
constexpr auto declare_record(record::Of<CollectionSummary>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<CollectionSummary>(
      "CollectionSummary", field<List<Record<ModeTotal>>>("by_mode", &CollectionSummary::by_mode),
      paise("net", &CollectionSummary::net).json_only(), paise("billed", &CollectionSummary::billed).json_only(),
      paise("discount", &CollectionSummary::discount).json_only(),
      integer("invoices", &CollectionSummary::invoices).json_only());
}

// Read from payments (alias pm) joined to their invoice (i), its order's
// patient (p) and the creator (u).
constexpr auto declare_record(record::Of<CollectionEntry>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<CollectionEntry>(
      "CollectionEntry", time_ms("at", &CollectionEntry::at), text("kind", &CollectionEntry::kind),
      paise("amount", &CollectionEntry::amount), text("mode", &CollectionEntry::mode),
      text("reference", &CollectionEntry::reference), text("reason", &CollectionEntry::reason),
      text("bill_no", &CollectionEntry::bill_no).selected_as("i.invoice_no"),
      id("order_id", &CollectionEntry::order_id).selected_as("i.order_id"),
      text("patient_name", &CollectionEntry::patient_name).selected_as("p.name"),
      field<Optional<Text>>("by_name", &CollectionEntry::by_name).selected_as("u.display_name"));
}

constexpr auto declare_record(record::Of<DueEntry>) {
  using namespace record::fields;
  return record::table<DueEntry>("DueEntry", id("order_id", &DueEntry::order_id),
                                 text("bill_no", &DueEntry::bill_no), time_ms("issued_at", &DueEntry::issued_at),
                                 text("patient_name", &DueEntry::patient_name), text("phone", &DueEntry::phone),
                                 paise("total", &DueEntry::total), paise("due", &DueEntry::due));
}

// The reply of `collection_detail`.
constexpr auto declare_record(record::Of<CollectionDetail>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<CollectionDetail>(
      "CollectionDetail", field<Record<CollectionSummary>>("summary", &CollectionDetail::summary),
      paise("refunds", &CollectionDetail::refunds).json_only(),
      paise("outstanding", &CollectionDetail::outstanding).json_only(),
      field<List<Record<CollectionEntry>>>("transactions", &CollectionDetail::transactions),
      field<List<Record<DueEntry>>>("dues", &CollectionDetail::dues),
      field<LabelValuesAs<DailyKeys>>("daily", &CollectionDetail::daily),
      field<LabelValuesAs<StaffKeys>>("by_staff", &CollectionDetail::by_staff));
}

using record::write_json;

}  // namespace dv::billing
