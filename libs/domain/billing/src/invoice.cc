#include "dv/domain/billing/invoice.h"

#include <cstdio>

namespace dv::billing {
namespace {

std::string two_digits(int year) {
  const int yy = ((year % 100) + 100) % 100;
  return {static_cast<char>('0' + yy / 10), static_cast<char>('0' + yy % 10)};
}

}  // namespace

std::string financial_year_code(const Date& date) {
  const int start = date.month < 4 ? date.year - 1 : date.year;
  return two_digits(start) + two_digits(start + 1);
}

std::string format_invoice_no(std::string_view prefix, std::string_view fy, std::uint32_t sequence) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06u", sequence);
  std::string out(prefix);
  out += '/';
  out += fy;
  out += '/';
  out += digits;
  return out;
}

void write_invoice(json::Writer& w, const std::optional<Invoice>& invoice) {
  w.key("invoice");
  if (!invoice) {
    w.null();
    return;
  }
  const Invoice& i = *invoice;
  w.begin_object();
  w.member("id", i.id.to_string());
  w.member("invoice_no", i.invoice_no);
  w.member("order_id", i.order_id.to_string());
  w.member("fy", i.fy);
  w.member("issued_at", i.issued_at);
  w.key("totals").begin_object();
  w.key("lines").begin_array();
  for (const auto& l : i.totals.lines) write_line_total(w, l);
  w.end_array();
  w.member("subtotal", i.totals.subtotal);
  w.member("discount", i.totals.discount);
  w.member("taxable", i.totals.taxable);
  w.member("gst", i.totals.gst);
  w.member("grand_total", i.totals.grand_total);
  w.end_object();
  w.member("discount_reason", i.discount_reason);
  w.end_object();
}

}  // namespace dv::billing
