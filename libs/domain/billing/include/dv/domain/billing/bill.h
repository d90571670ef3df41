#pragma once
// The bill calculator: one order's billing lines and one bill discount in,
// each line's share of the discount, its taxable value, GST and total out.
// Integer paise and basis points only; no floating point anywhere.
#include <cstdint>
#include <string>
#include <vector>

#include "dv/core/domain_error.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"

namespace dv::billing {

struct BillLine {
  std::string description;
  std::int64_t amount = 0;  // paise before discount; never negative
  std::uint32_t gst_rate_bp = 0;
};

struct LineTotal {
  std::string description;
  std::int64_t amount = 0;
  std::int64_t discount = 0;  // this line's share of the bill discount
  std::int64_t taxable = 0;   // amount - discount
  std::uint32_t gst_rate_bp = 0;
  std::int64_t gst = 0;
  std::int64_t total = 0;  // taxable + gst

  bool operator==(const LineTotal&) const = default;
};

struct BillTotals {
  std::vector<LineTotal> lines;  // one per input line, in input order
  std::int64_t subtotal = 0;
  std::int64_t discount = 0;
  std::int64_t taxable = 0;
  std::int64_t gst = 0;
  std::int64_t grand_total = 0;

  bool operator==(const BillTotals&) const = default;
};

inline constexpr std::string_view kBillTooLarge = "bill amount is too large";

// Errors (DomainError Invalid): "line amount cannot be negative" (checked
// over every line first), "discount must be between 0 and the bill amount",
// and "bill amount is too large" when a sum or a tax would not fit in 64 bits.
// The discount is spread in proportion to the amounts, leftover paise going
// to the largest remainders (earlier line on a tie); GST is rounded half away
// from zero once per line.
Result<BillTotals, DomainError> compute_bill(const std::vector<BillLine>& lines, std::int64_t discount);

// Checked 64-bit arithmetic for money: "bill amount is too large" on overflow.
Result<std::int64_t, DomainError> add_money(std::int64_t a, std::int64_t b);
Result<std::int64_t, DomainError> sub_money(std::int64_t a, std::int64_t b);

// One line: description, amount, discount, taxable, gst_rate_bp, gst, total.
constexpr auto declare_record(record::Of<LineTotal>) {
  using namespace record::fields;
  return record::table<LineTotal>("LineTotal", text("description", &LineTotal::description),
                                  paise("amount", &LineTotal::amount), paise("discount", &LineTotal::discount),
                                  paise("taxable", &LineTotal::taxable), u32("gst_rate_bp", &LineTotal::gst_rate_bp),
                                  paise("gst", &LineTotal::gst), paise("total", &LineTotal::total));
}

// The lines, then the five sums.
constexpr auto declare_record(record::Of<BillTotals>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<BillTotals>(
      "BillTotals", field<List<Record<LineTotal>>>("lines", &BillTotals::lines),
      paise("subtotal", &BillTotals::subtotal), paise("discount", &BillTotals::discount),
      paise("taxable", &BillTotals::taxable), paise("gst", &BillTotals::gst),
      paise("grand_total", &BillTotals::grand_total));
}

// The stored form of an invoice's lines: a compact JSON array ("[]" when empty).
std::string line_totals_json(const std::vector<LineTotal>& lines);
// Reads it back: keys in any order, unknown keys skipped, a missing or
// repeated key refused.
Result<std::vector<LineTotal>, JsonError> parse_line_totals(std::string_view text);

}  // namespace dv::billing
