#pragma once
// Printing in the headless shell: the page lives in the user's browser, not
// in this process, so there is no window to print. The printer list still
// comes from CUPS; every page job answers "no window", and the front end then
// opens the browser's own print dialog.
#include <memory>

#include "dv/platform/print_backend.h"

namespace dv::platform {

std::unique_ptr<PrintBackend> make_headless_print_backend();

}  // namespace dv::platform
