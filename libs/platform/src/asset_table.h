#pragma once
// The generated table of the front end's files, sorted by path.
#include <span>

#include "dv/platform/assets.h"

namespace dv::platform {

std::span<const Asset> asset_table();

}  // namespace dv::platform
