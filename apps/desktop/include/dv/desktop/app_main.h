#pragma once

namespace dv::desktop {

// The program: boots, serves the page and the commands until the user quits,
// runs the exit routine, and ends or starts again.
int app_main(int argc, char** argv);

}  // namespace dv::desktop
