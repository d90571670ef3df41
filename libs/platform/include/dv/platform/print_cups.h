#pragma once
// The printers of this computer as CUPS lists them.
#include <vector>

#include "dv/platform/print_backend.h"

namespace dv::platform {

// CUPS destinations in CUPS's order (user-defined instances left out: they
// are option sets of a printer already listed, not printers). Empty at once
// when no CUPS server answers.
std::vector<PrinterInfo> cups_printers();

}  // namespace dv::platform
