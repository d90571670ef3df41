#pragma once
// The printing commands: no token, no state, no log line; every error is
// Internal. They print the page the calling window shows through the print
// back end of the shell that runs the program.
#include <optional>
#include <string>
#include <vector>

#include "dv/desktop/command.h"
#include "dv/platform/print_backend.h"

namespace dv::desktop {

// JSON array of {"name","is_default"} in the print system's order.
Result<std::vector<platform::PrinterInfo>> list_printers(const CommandEnv& env);
Result<void> print_to(const CommandEnv& env, std::string printer, std::optional<double> width_mm,
                      std::optional<double> height_mm);
Result<bool> save_pdf(const CommandEnv& env, std::string path, double width_mm, double height_mm);
// Synchronous: runs on the thread that delivers the request.
Result<void> print_page(const CommandEnv& env);

}  // namespace dv::desktop
