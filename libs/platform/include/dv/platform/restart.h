#pragma once
// Starting the program again in the same process.
#include <string>
#include <vector>

namespace dv::platform {

// Replaces the program image with a fresh start of the same executable and
// these arguments. Returns only when that fails, with the system's text.
std::string exec_self(const std::vector<std::string>& args);

}  // namespace dv::platform
