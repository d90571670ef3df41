#include "dv/domain/billing/money.h"

namespace dv::billing {

std::string format_money(std::int64_t paise) {
  // The magnitude in unsigned arithmetic, so the most negative amount has one.
  const std::uint64_t magnitude = paise < 0 ? 0 - static_cast<std::uint64_t>(paise) : static_cast<std::uint64_t>(paise);
  const std::uint64_t rest = magnitude % 100;
  std::string out = paise < 0 ? "-" : "";
  out += std::to_string(magnitude / 100);
  out += '.';
  out += static_cast<char>('0' + rest / 10);
  out += static_cast<char>('0' + rest % 10);
  return out;
}

}  // namespace dv::billing
