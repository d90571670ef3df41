#include "dv/desktop/app_main.h"
#include "dv/platform/asset_table.h"

// The built front end is linked here alone: every library below the program
// builds without it.
int main(int argc, char** argv) { return dv::desktop::app_main(argc, argv, dv::platform::asset_table()); }
