#pragma once
// Printing in the desktop window: WebKitGTK's print operation on the page the
// window shows. Jobs run on the main thread; print_to and save_pdf show no
// dialog and set zero margins; save_pdf writes through GTK's "Print to File"
// printer, so it needs no printer of the system.
#include <memory>

#include "dv/platform/desktop_shell.h"
#include "dv/platform/print_backend.h"

namespace dv::platform {

// shell must outlive the back end.
std::unique_ptr<PrintBackend> make_window_print_backend(DesktopShell& shell);

}  // namespace dv::platform
