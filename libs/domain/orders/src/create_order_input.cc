/*
 * Builds the text of per-day counter keys and day numbers.
 */
#include "dv/domain/orders/create_order_input.h"

#include <cstdio>

namespace dv::orders {

std::string day_counter_key(const Date& date) { return "day:" + date.to_string(); }

std::string format_day_number(const Date& date, std::uint32_t sequence) {
  char text[32];
  // Adding 100 keeps a negative year's remainder positive: -1 gives 99, 2026 gives 26.
  std::snprintf(text, sizeof text, "%02d%02u%02u%04u", ((date.year % 100) + 100) % 100, date.month, date.day,
                sequence);
  return text;
}

}  // namespace dv::orders
