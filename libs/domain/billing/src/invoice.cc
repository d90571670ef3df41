/*
 * Builds the year code and number of an invoice and writes it as a JSON member.
 */
#include "dv/domain/billing/invoice.h"

#include <cstdio>

namespace dv::billing {
namespace {

std::string two_digits(int year) {
  // The second modulo keeps a negative year in 0 to 99.
  const int yy = ((year % 100) + 100) % 100;
  return {static_cast<char>('0' + yy / 10), static_cast<char>('0' + yy % 10)};
}

}  // namespace

std::string financial_year_code(const Date& date) {
  // January to March belong to the year before: March 2026 starts in 2025 and gives 2526.
  const int start = date.month < 4 ? date.year - 1 : date.year;
  return two_digits(start) + two_digits(start + 1);
}

std::string format_invoice_no(std::string_view prefix, std::string_view fy, std::uint32_t sequence) {
  char digits[16];
  // Six is a minimum width; the largest 32-bit sequence has ten digits, which fits the buffer.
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
  record::codec::Optional<record::codec::Record<Invoice>>::write(w, invoice);
}

}  // namespace dv::billing
