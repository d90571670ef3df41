#include "dv/desktop/app_main.h"

int main(int argc, char** argv) { return dv::desktop::app_main(argc, argv); }
