#pragma once
// Fixed values built into the program.
#include <string_view>

#include "dv/core/app_identifier.h"

namespace dv::desktop {

inline constexpr std::string_view kProductName = "Dunmara Veyl";
inline constexpr std::string_view kAppVersion = "0.1.13";
// Names the data folder and the key store's service.
using dv::kAppIdentifier;

}  // namespace dv::desktop
