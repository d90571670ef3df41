#pragma once
// The secure random source.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dv {

// Fills the buffer from the operating system's secure generator; aborts the
// process if none is available, as nothing secret could be made without one.
void fill_random(std::uint8_t* out, std::size_t n);
std::vector<std::uint8_t> random_bytes(std::size_t n);

}  // namespace dv
