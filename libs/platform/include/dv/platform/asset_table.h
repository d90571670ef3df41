#pragma once
// The program's own front end, generated from its build (target dv_assets).
// Only the program and the tests that load the real page link it.
#include "dv/platform/assets.h"

namespace dv::platform {

AssetTable asset_table();

}  // namespace dv::platform
