#pragma once
// The system's description of an errno value ("Address already in use").
#include <string>
#include <system_error>

namespace dv::platform {

inline std::string os_error_text(int err) { return std::system_category().message(err); }

}  // namespace dv::platform
