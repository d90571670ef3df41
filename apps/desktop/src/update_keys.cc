#include "dv/core/codec.h"
#include "dv/desktop/build_settings.h"

namespace dv::desktop {

std::vector<updates::TrustedKey> built_in_update_keys() {
  std::vector<updates::TrustedKey> keys;
  for (std::string_view hex : {std::string_view(DV_UPDATE_KEY_1), std::string_view(DV_UPDATE_KEY_2)}) {
    auto bytes = hex_decode(hex);
    if (!bytes || bytes->size() != 32) continue;  // the build checks them; a bad one trusts nothing
    updates::TrustedKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    keys.push_back(key);
  }
  return keys;
}

}  // namespace dv::desktop
