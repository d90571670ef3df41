#pragma once
// Text and bytes side by side in tests.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dv::test_support {

inline std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <class Bytes>
std::string text_of(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

}  // namespace dv::test_support
