#pragma once
// The native objects of the desktop window, for work that needs them directly
// (printing the page through WebKit's print operation). Main thread only:
// reach it through DesktopShell::run_on_main.
#include <webkit2/webkit2.h>

#include "dv/platform/desktop_shell.h"

namespace dv::platform {

// nullptr before the window is built and after it is gone.
GtkWindow* desktop_window(DesktopShell& shell);
WebKitWebView* desktop_web_view(DesktopShell& shell);

}  // namespace dv::platform
