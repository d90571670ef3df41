/*
 * Computes a bill in one pass after validation: the discount is first spread over the lines, then
 * each line's tax is worked out on what remains and added to the running sums. Products are formed
 * in 128 bits and brought back to 64 with a check, while sums go through add_money, so an overflow
 * becomes an error instead of a wrapped figure. The same file turns the computed lines into their
 * stored JSON and back.
 */
#include "dv/domain/billing/bill.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "dv/domain/billing/billing_sentences.h"

namespace dv::billing {
namespace {

using Wide = __int128;

DomainError too_large() { return DomainError::invalid(std::string(kBillTooLarge)); }

Result<std::int64_t, DomainError> narrow(Wide v) {
  if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min()) {
    return std::unexpected(too_large());
  }
  return static_cast<std::int64_t>(v);
}

// Line indices, larger remainder first, the earlier line first on a tie.
std::vector<std::size_t> rank_discount_remainders(const std::vector<Wide>& remainders) {
  std::vector<std::size_t> order(remainders.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The comparison is strict, so equal remainders count as ties and the stable sort leaves them in
  // line order. An unstable sort could move the odd paisa between equal lines.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
  return order;
}

// Each line's share of the discount; the shares add up to it exactly.
std::vector<std::int64_t> spread_discount(const std::vector<BillLine>& lines, std::int64_t subtotal,
                                          std::int64_t discount) {
  std::vector<std::int64_t> shares(lines.size(), 0);
  // A zero subtotal must stop here, since the loop below divides by it.
  if (discount == 0 || subtotal == 0) return shares;
  std::vector<Wide> remainders(lines.size());
  Wide handed_out = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Widened before multiplying, because two 64-bit amounts can overflow 64 bits.
    const Wide product = static_cast<Wide>(lines[i].amount) * discount;
    const Wide share = product / subtotal;  // never above the line's amount
    shares[i] = static_cast<std::int64_t>(share);
    remainders[i] = product - share * subtotal;
    handed_out += share;
  }
  // Three lines of 100 with a discount of 100 each get 10000 / 300 = 33, remainder 100; 99 is
  // handed out and the one left goes to the first line, giving 34, 33, 33. The remainders add up
  // to leftover * subtotal and each is below subtotal, so only lines with a non-zero remainder get
  // an extra paisa, and no share passes its line's amount.
  auto leftover = static_cast<std::size_t>(discount - handed_out);  // 0 .. lines - 1
  const auto ranking = rank_discount_remainders(remainders);
  for (std::size_t k = 0; k < leftover; ++k) shares[ranking[k]] += 1;
  return shares;
}

// Half away from zero; the product is never negative here.
Wide rounded_tax(Wide taxable_times_rate) {
  // The rate is in basis points, hence 10000. A taxable 1010 at 500 gives 505000: quotient 50,
  // remainder 5000, so the tax is 51.
  const Wide q = taxable_times_rate / 10000;
  const Wide r = taxable_times_rate % 10000;
  if (r >= 5000) return q + 1;
  if (r <= -5000) return q - 1;
  return q;
}

}  // namespace

Result<std::int64_t, DomainError> add_money(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::unexpected(too_large());
  return out;
}

Result<std::int64_t, DomainError> sub_money(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return std::unexpected(too_large());
  return out;
}

Result<BillTotals, DomainError> compute_bill(const std::vector<BillLine>& lines, std::int64_t discount) {
  for (const auto& l : lines) {
    if (l.amount < 0) return std::unexpected(DomainError::invalid(kNegativeLine()));
  }
  const auto bad_discount = [] { return DomainError::invalid(kBadDiscount()); };
  if (lines.empty() && discount != 0) return std::unexpected(bad_discount());

  std::int64_t subtotal = 0;
  for (const auto& l : lines) subtotal = DV_TRY(add_money(subtotal, l.amount));
  // Needs the finished subtotal, so a sum that overflows is reported ahead of a bad discount. The
  // upper bound also keeps every taxable value at zero or above.
  if (discount < 0 || discount > subtotal) return std::unexpected(bad_discount());

  const auto shares = spread_discount(lines, subtotal, discount);
  BillTotals bill;
  bill.subtotal = subtotal;
  bill.discount = discount;
  bill.lines.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LineTotal t;
    t.description = lines[i].description;
    t.amount = lines[i].amount;
    t.discount = shares[i];
    t.taxable = lines[i].amount - shares[i];
    t.gst_rate_bp = lines[i].gst_rate_bp;
    // Rounded per line, and the bill's tax is the sum of these rounded figures; rounding the total
    // instead could disagree with the printed lines.
    t.gst = DV_TRY(narrow(rounded_tax(static_cast<Wide>(t.taxable) * lines[i].gst_rate_bp)));
    t.total = DV_TRY(add_money(t.taxable, t.gst));
    bill.taxable = DV_TRY(add_money(bill.taxable, t.taxable));
    bill.gst = DV_TRY(add_money(bill.gst, t.gst));
    bill.grand_total = DV_TRY(add_money(bill.grand_total, t.total));
    bill.lines.push_back(std::move(t));
  }
  return bill;
}

std::string line_totals_json(const std::vector<LineTotal>& lines) {
  json::Writer w;
  w.begin_array();
  for (const auto& l : lines) record::write_json(w, l);
  w.end_array();
  return w.take();
}

Result<std::vector<LineTotal>, JsonError> parse_line_totals(std::string_view text) {
  return json::from_text<std::vector<LineTotal>>(text);
}

}  // namespace dv::billing
