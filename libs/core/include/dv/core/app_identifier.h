#pragma once
// The application identifier: a reverse-domain name that names the data
// folder, the key store's service and the user's configuration folder.
#include <string_view>

namespace dv {

inline constexpr std::string_view kAppIdentifier = "in.dunmara.veyl";

}  // namespace dv
