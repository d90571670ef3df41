#pragma once
#include "dv/platform/assets.h"

namespace dv::desktop {

// The program: boots, serves the page (from `assets`, the front end the
// program carries) and the commands until the user quits, runs the exit
// routine, and ends or starts again.
int app_main(int argc, char** argv, platform::AssetTable assets);

}  // namespace dv::desktop
