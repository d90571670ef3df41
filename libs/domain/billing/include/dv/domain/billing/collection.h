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

// The whole reply of `collection` (and the "summary" of the detail).
void write_json(json::Writer& w, const CollectionSummary& s);
// The reply of `collection_detail`; "daily" entries as {day, collected,
// billed}, "by_staff" as {name, collected, count}.
void write_json(json::Writer& w, const CollectionDetail& d);

}  // namespace dv::billing
