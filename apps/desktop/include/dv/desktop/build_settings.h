#pragma once
// Values the build sets (apps/desktop/CMakeLists.txt) rather than the code.
#include <string_view>
#include <vector>

#include "dv/app/updates/signed_file.h"

namespace dv::desktop {

// The maker's support page that open_support opens (DV_SUPPORT_URL).
inline constexpr std::string_view kSupportUrl = DV_SUPPORT_URL;

// The two public keys update packages are checked against (DV_UPDATE_KEYS).
std::vector<updates::TrustedKey> built_in_update_keys();

}  // namespace dv::desktop
