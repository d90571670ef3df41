#pragma once
// Invoices: the financial-year code, the invoice number and the invoice as
// the order detail carries it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/time.h"
#include "dv/core/uuid.h"
#include "dv/domain/billing/bill.h"

namespace dv::billing {

// The April-to-March year of a date as four digits: 2526 for any date from
// 1 April 2025 to 31 March 2026.
std::string financial_year_code(const Date& date);

// "QM/2526/000042": prefix, year code, sequence padded to at least six digits.
std::string format_invoice_no(std::string_view prefix, std::string_view fy, std::uint32_t sequence);

struct Invoice {
  Uuid id;
  std::string invoice_no;
  Uuid order_id;
  std::string fy;
  std::int64_t issued_at = 0;  // the order's time
  BillTotals totals;
  std::string discount_reason;

  bool operator==(const Invoice&) const = default;
};

// "totals" holds the lines and the five sums; "discount_reason" follows it.
constexpr auto declare_record(record::Of<Invoice>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<Invoice>("Invoice", id("id", &Invoice::id), text("invoice_no", &Invoice::invoice_no),
                                id("order_id", &Invoice::order_id), text("fy", &Invoice::fy),
                                time_ms("issued_at", &Invoice::issued_at),
                                field<Record<BillTotals>>("totals", &Invoice::totals),
                                text("discount_reason", &Invoice::discount_reason));
}

// The member "invoice": null, or the object with "totals" (lines and the five
// sums) and then "discount_reason" beside it.
void write_invoice(json::Writer& w, const std::optional<Invoice>& invoice);

}  // namespace dv::billing
