#pragma once
// The desktop window: a GTK window holding a WebKit web view that shows the
// front end from the program's asset table and carries the command bridge.
//
// The page reaches the program through a script-message handler with reply.
// Only the bridge script injected into the page at start knows the
// per-launch key, and the shell refuses any message without it. The two
// dialog commands ("plugin:dialog|open", "plugin:dialog|save") are answered by
// the shell itself with GTK file choosers; every other request goes to the
// BridgeHandler.
#include <functional>
#include <string>

#include "dv/platform/assets.h"
#include "dv/platform/bridge.h"
#include "dv/platform/shell.h"

namespace dv::platform {

struct DesktopShellOptions {
  std::string title = "Dunmara Veyl";
  int width = 1320;
  int height = 840;
  int min_width = 1024;
  int min_height = 680;
  // The front end the window serves: the program's own table.
  AssetTable assets;
  // The page of the asset table the window opens.
  std::string page = "index.html";
  // Development only: load the page from this server (e.g. "http://localhost:5173/")
  // instead of the asset table. Empty in every normal run.
  std::string dev_server_url;
};

// The running shell, handed to the setup routine. It stays valid until
// run_desktop_shell returns; its calls may come from any thread.
class DesktopShell : public Shell {
 public:
  // Ends the event loop; the exit routine runs and run_desktop_shell returns 0.
  virtual void request_exit() = 0;
  // As request_exit, and run_desktop_shell returns exit_code.
  void request_exit(int exit_code) override = 0;
  // Ends the event loop as request_exit does, then starts the program again
  // with the same arguments once the exit routine has run.
  void request_restart() override = 0;
  // Runs fn on the main thread, where the window may be used.
  virtual void run_on_main(std::function<void()> fn) = 0;
};

// The exit codes of a start-up failure.
inline constexpr int kExitContextFailed = 101;  // the shell's configuration could not be made
inline constexpr int kExitStartFailed = 1;      // "failed to start: " + reason on standard error

// Builds the window, runs `setup` once on the main thread before the page
// loads (so before the first bridge request), serves bridge requests to
// `handler` on the main thread, and runs the event loop until the window is
// closed or an exit is requested; then runs `on_exit` on the main thread.
// Returns the exit code; after request_restart it does not return unless
// starting again fails (then 1, with "failed to restart: " on standard error).
int run_desktop_shell(const DesktopShellOptions& options, BridgeHandler handler,
                      std::function<void(DesktopShell&)> setup, std::function<void()> on_exit);

}  // namespace dv::platform
