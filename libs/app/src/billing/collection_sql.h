#pragma once
// The statements of the collection reports and the rows they read. Each takes
// the span as ?1 (start, inclusive) and ?2 (end, exclusive), UTC
// milliseconds. The invoice's issue time is the order's booking time, so
// bills are found through the orders' time index and then kept by their own
// issue time.
#include <cstdint>
#include <optional>
#include <string>

#include "dv/core/record/table.h"
#include "dv/core/uuid.h"
#include "dv/domain/billing/collection.h"
#include "dv/storage/record_rows.h"

namespace dv::billing::sql {

// Bills of the span through the orders' time index: live invoices only.
#define DV_SPAN_BILLS                                                              \
  "FROM orders o JOIN invoices i ON i.order_id = o.id AND i.deleted_at IS NULL " \
  "WHERE o.ordered_at >= ?1 AND o.ordered_at < ?2 AND i.issued_at >= ?1 AND i.issued_at < ?2 "

#define DV_LOCAL_DAY(column) "strftime('%Y-%m-%d', " column " / 1000 + 19800, 'unixepoch')"

// What was billed over the span's standing orders.
struct BilledSums {
  std::int64_t billed = 0;
  std::int64_t discount = 0;
  std::int64_t invoices = 0;
};

constexpr auto declare_record(record::Of<BilledSums>) {
  using namespace record::fields;
  return record::table<BilledSums>("BilledSums",
                                   paise("billed", &BilledSums::billed).selected_as("coalesce(sum(i.grand_total), 0)"),
                                   paise("discount", &BilledSums::discount).selected_as("coalesce(sum(i.discount), 0)"),
                                   integer("invoices", &BilledSums::invoices).selected_as("count(*)"));
}

// One live payment of the span with its local day and its creator's name
// ("System" for none).
struct SpanPayment {
  std::string mode;
  std::string kind;
  std::int64_t amount = 0;
  std::string day;
  std::string staff;
};

constexpr auto declare_record(record::Of<SpanPayment>) {
  using namespace record::fields;
  return record::table<SpanPayment>("SpanPayment", text("mode", &SpanPayment::mode), text("kind", &SpanPayment::kind),
                                    paise("amount", &SpanPayment::amount),
                                    text("day", &SpanPayment::day).selected_as(DV_LOCAL_DAY("pm.at")),
                                    text("staff", &SpanPayment::staff).selected_as("coalesce(u.display_name, 'System')"));
}

// One live bill of the span with its local day, whether its order stands,
// and what is still owed on a standing one (all of its live payments,
// whatever their dates; none on a cancelled one).
struct SpanBill {
  std::string day;
  std::int64_t grand_total = 0;
  std::int64_t discount = 0;
  bool standing = false;
  Uuid order_id;
  std::string invoice_no;
  std::int64_t issued_at = 0;
  Uuid patient_id;
  std::optional<std::int64_t> due;
};

constexpr auto declare_record(record::Of<SpanBill>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<SpanBill>(
      "SpanBill", text("day", &SpanBill::day).selected_as(DV_LOCAL_DAY("i.issued_at")),
      paise("grand_total", &SpanBill::grand_total), paise("discount", &SpanBill::discount),
      boolean("standing", &SpanBill::standing).selected_as("o.status <> 'cancelled'"),
      id("order_id", &SpanBill::order_id), text("invoice_no", &SpanBill::invoice_no),
      time_ms("issued_at", &SpanBill::issued_at), id("patient_id", &SpanBill::patient_id).selected_as("o.patient_id"),
      field<Optional<Paise>>("due", &SpanBill::due)
          .selected_as("CASE WHEN o.status <> 'cancelled' THEN i.grand_total - coalesce(("
                       "SELECT sum(CASE pm.kind WHEN 'payment' THEN pm.amount ELSE -pm.amount END) FROM payments pm "
                       "WHERE pm.invoice_id = i.id AND pm.deleted_at IS NULL), 0) END"));
}

// The name and phone of a listed due's patient.
struct PatientContact {
  Uuid id;
  std::string name;
  std::string phone;
};

constexpr auto declare_record(record::Of<PatientContact>) {
  using namespace record::fields;
  return record::table<PatientContact>("PatientContact", id("id", &PatientContact::id),
                                       text("name", &PatientContact::name), text("phone", &PatientContact::phone));
}

inline const std::string& by_mode() {
  static const std::string sql = "SELECT " + storage::select_list<ModeTotal>() +
                                 " FROM payments WHERE deleted_at IS NULL AND at >= ?1 AND at < ?2 "
                                 "GROUP BY mode ORDER BY mode";
  return sql;
}

inline const std::string& billed() {
  static const std::string sql =
      "SELECT " + storage::select_list<BilledSums>() + " " DV_SPAN_BILLS "AND o.status <> 'cancelled'";
  return sql;
}

inline const std::string& transactions() {
  static const std::string sql =
      "SELECT " + storage::select_list<CollectionEntry>("pm") +
      " FROM payments pm JOIN invoices i ON i.id = pm.invoice_id JOIN orders o ON o.id = i.order_id "
      "JOIN patients p ON p.id = o.patient_id LEFT JOIN users u ON u.id = pm.created_by "
      "WHERE pm.deleted_at IS NULL AND pm.at >= ?1 AND pm.at < ?2 ORDER BY pm.at DESC LIMIT 2000";
  return sql;
}

// The detail reads each table of the span once.
inline const std::string& span_payments() {
  static const std::string sql = "SELECT " + storage::select_list<SpanPayment>("pm") +
                                 " FROM payments pm LEFT JOIN users u ON u.id = pm.created_by "
                                 "WHERE pm.deleted_at IS NULL AND pm.at >= ?1 AND pm.at < ?2";
  return sql;
}

inline const std::string& span_bills() {
  static const std::string sql = "SELECT " + storage::select_list<SpanBill>("i") + " " DV_SPAN_BILLS;
  return sql;
}

inline const std::string& patients_of() {
  static const std::string sql =
      "SELECT " + storage::select_list<PatientContact>() + " FROM patients WHERE id IN (SELECT value FROM json_each(?1))";
  return sql;
}

// The statements' texts, made once.
inline const char* const kByMode = by_mode().c_str();
inline const char* const kBilled = billed().c_str();
inline const char* const kTransactions = transactions().c_str();
inline const char* const kSpanPayments = span_payments().c_str();
inline const char* const kSpanBills = span_bills().c_str();
inline const char* const kPatientsOf = patients_of().c_str();

#undef DV_LOCAL_DAY
#undef DV_SPAN_BILLS

}  // namespace dv::billing::sql
