// The collection screen's figures from one pass over the span's payments and
// one over its bills: a year's span is most of the database's money, and
// each extra pass read it all again.
#include <algorithm>
#include <map>
#include <utility>

#include "collection_sql.h"
#include "dv/app/billing/collections.h"
#include "dv/core/json/value.h"
#include "dv/core/json/writer.h"

namespace dv::billing {
namespace {

// What the database's sum() answers when a total leaves 64 bits.
StoreError overflow() { return StoreError::sqlite("integer overflow"); }

Result<void, StoreError> add_to(std::int64_t& total, std::int64_t v) {
  if (__builtin_add_overflow(total, v, &total)) return std::unexpected(overflow());
  return {};
}

// A payment adds, a refund takes away (amounts are above 0).
std::int64_t signed_amount(std::string_view kind, std::int64_t amount) { return kind == "payment" ? amount : -amount; }

struct DayFigures {
  std::int64_t collected = 0;
  std::int64_t billed = 0;
};

struct Due {
  Uuid order_id;
  std::string bill_no;
  std::int64_t issued_at = 0;
  Uuid patient_id;
  std::int64_t total = 0;
  std::int64_t due = 0;
};

Result<db::Statement, StoreError> spanned(db::Connection& c, const std::string& sql, std::int64_t start, std::int64_t end) {
  auto st = DV_TRY(c.prepare_cached(sql));
  DV_TRY(st.bind_all(start, end));
  return st;
}

// By mode (in mode order), by day, and by staff name, from the span's live
// payments.
Result<void, StoreError> read_payments(db::Connection& c, std::int64_t start, std::int64_t end, CollectionDetail& d,
                                       std::map<std::string, DayFigures>& days) {
  std::map<std::string, ModeTotal> modes;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> staff;  // name -> collected, count
  auto st = DV_TRY(spanned(c, sql::span_payments(), start, end));
  const auto reader = DV_TRY(storage::RowReader<sql::SpanPayment>::of(st));
  while (DV_TRY(st.step())) {
    const sql::SpanPayment p = DV_TRY(reader.read(st));
    ModeTotal& m = modes[p.mode];
    m.mode = p.mode;
    if (p.kind == "payment") DV_TRY(add_to(m.payments, p.amount));
    if (p.kind == "refund") DV_TRY(add_to(m.refunds, p.amount));
    ++m.count;
    DV_TRY(add_to(days[p.day].collected, signed_amount(p.kind, p.amount)));
    auto& [collected, count] = staff[p.staff];
    DV_TRY(add_to(collected, signed_amount(p.kind, p.amount)));
    ++count;
  }
  for (auto& [mode, m] : modes) d.summary.by_mode.push_back(std::move(m));
  for (const auto& [name, figures] : staff) d.by_staff.push_back({name, figures.first, figures.second});
  // Largest takings first; equal takings by name.
  std::ranges::stable_sort(d.by_staff, std::ranges::greater{}, &LabelValues::value1);
  return {};
}

// What was billed (standing orders), by day (every bill), and the bills
// still owed on, largest first.
Result<std::vector<Due>, StoreError> read_bills(db::Connection& c, std::int64_t start, std::int64_t end,
                                                CollectionDetail& d, std::map<std::string, DayFigures>& days) {
  std::vector<Due> dues;
  auto st = DV_TRY(spanned(c, sql::span_bills(), start, end));
  const auto reader = DV_TRY(storage::RowReader<sql::SpanBill>::of(st));
  while (DV_TRY(st.step())) {
    const sql::SpanBill b = DV_TRY(reader.read(st));
    DV_TRY(add_to(days[b.day].billed, b.grand_total));
    if (!b.standing) continue;  // a cancelled order's bill
    DV_TRY(add_to(d.summary.billed, b.grand_total));
    DV_TRY(add_to(d.summary.discount, b.discount));
    ++d.summary.invoices;
    const std::int64_t due = b.due.value_or(0);
    if (due <= 0) continue;
    DV_TRY(add_to(d.outstanding, due));
    dues.push_back({b.order_id, b.invoice_no, b.issued_at, b.patient_id, b.grand_total, due});
  }
  // Largest due first; equal dues in booking order.
  std::ranges::stable_sort(dues, std::ranges::greater{}, &Due::due);
  if (dues.size() > static_cast<std::size_t>(kMaxDues)) dues.resize(kMaxDues);
  return dues;
}

// The listed dues with their patients' names and phones.
Result<std::vector<DueEntry>, StoreError> name_dues(db::Connection& c, const std::vector<Due>& dues) {
  std::map<Uuid, std::pair<std::string, std::string>> people;
  if (!dues.empty()) {
    json::Array ids;
    for (const Due& due : dues) ids.emplace_back(due.patient_id.to_string());
    auto st = DV_TRY(c.prepare_cached(sql::patients_of()));
    DV_TRY(st.bind(1, json::to_string(json::Value(std::move(ids)))));
    for (auto& p : DV_TRY(storage::read_rows<sql::PatientContact>(st))) {
      people[p.id] = {std::move(p.name), std::move(p.phone)};
    }
  }
  std::vector<DueEntry> out;
  for (const Due& due : dues) {
    auto it = people.find(due.patient_id);
    if (it == people.end()) continue;  // a bill whose patient is gone has no row to show
    out.push_back({due.order_id, due.bill_no, due.issued_at, it->second.first, it->second.second, due.total, due.due});
  }
  return out;
}

}  // namespace

Result<CollectionDetail, StoreError> query_collection_detail(db::Connection& c, std::int64_t start,
                                                             std::int64_t end) {
  CollectionDetail d;
  std::map<std::string, DayFigures> days;
  DV_TRY(read_payments(c, start, end, d, days));
  d.summary.net = DV_TRY(net_of_modes(d.summary.by_mode));
  d.refunds = DV_TRY(refunds_of_modes(d.summary.by_mode));
  {
    auto st = DV_TRY(spanned(c, sql::transactions(), start, end));
    d.transactions = DV_TRY(storage::read_rows<CollectionEntry>(st));
  }
  d.dues = DV_TRY(name_dues(c, DV_TRY(read_bills(c, start, end, d, days))));
  for (const auto& [day, figures] : days) d.daily.push_back({day, figures.collected, figures.billed});
  return d;
}

}  // namespace dv::billing
