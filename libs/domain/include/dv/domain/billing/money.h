#pragma once
// Money is integer paise throughout; this is its text on bills and in messages.
#include <cstdint>
#include <string>

namespace dv::billing {

// "1500.00", "0.05", "-2.50": sign, whole rupees without grouping, a point
// and two digits of paise; no currency sign.
std::string format_money(std::int64_t paise);

}  // namespace dv::billing
