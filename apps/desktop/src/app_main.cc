#include "dv/desktop/app_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dv/desktop/app_info.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/command_table.h"
#include "dv/desktop/dispatcher.h"
#include "dv/desktop/exit_routine.h"
#include "dv/desktop/provision_support.h"
#include "dv/platform/data_dir.h"
#include "dv/platform/desktop_shell.h"
#include "dv/platform/exit_signals.h"
#include "dv/platform/headless_server.h"
#include "dv/platform/keychain_open.h"
#include "dv/platform/launch_options.h"
#include "dv/platform/print_headless.h"
#include "dv/platform/print_window.h"
#include "dv/platform/restart.h"
#include "dv/platform/run_loop.h"

namespace dv::desktop {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), why.c_str());
  std::fflush(stderr);
  ::_exit(1);
}

platform::Opener program_opener(const std::filesystem::path& data_dir) {
  platform::Opener opener;
  // Update installers are the only files the program writes for opening.
  opener.allow_files_under(data_dir / "updates");
  return opener;
}

BootDeps boot_deps(const platform::Opener& opener) {
  // The file store's folder also records which store holds the key, so it
  // is the program's own even when the Secret Service holds the key.
  const auto config = platform::user_config_home();
  return BootDeps{.open_secrets = [] { return storage::open_secret_store(); },
                  .opener = opener,
                  .key_store_dir = config ? *config / kAppIdentifier : std::filesystem::path()};
}

// A desktop session offers a display; without one the page is served headless.
bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The window: boot runs in the shell's setup routine, before the page loads,
// so the dispatcher exists before the first request reaches the handler.
[[noreturn]] void run_window(const std::filesystem::path& data_dir, const platform::Opener& opener,
                             platform::AssetTable assets) {
  std::shared_ptr<const ManagedState> managed;
  std::unique_ptr<TaskPool> pool;
  std::unique_ptr<platform::PrintBackend> printing;
  std::unique_ptr<Dispatcher> dispatcher;
  platform::BridgeHandler handler;
  auto forward = [&handler](std::string command, std::string args, platform::BridgeReply reply) {
    handler(std::move(command), std::move(args), std::move(reply));
  };
  int code = platform::run_desktop_shell(
      platform::DesktopShellOptions{.assets = assets}, forward,
      [&](platform::DesktopShell& shell) {
        managed = setup_hook(data_dir, boot_deps(opener));
        pool = std::make_unique<TaskPool>(TaskPool::default_size());
        printing = platform::make_window_print_backend(shell);
        dispatcher = std::make_unique<Dispatcher>(command_table(), CommandEnv{*managed, shell, opener, printing.get()},
                                                  *pool);
        handler = dispatcher->bridge_handler();
      },
      [&] { on_run_event(managed.get(), RunEvent::Exit, program_exit_steps()); });
  std::fflush(stdout);
  // Command tasks may still be running; the process ends around them.
  ::_exit(code);
}

}  // namespace

int app_main(int argc, char** argv, platform::AssetTable assets) {
  // Run once by the installer: stores the support key and ends.
  if (argc == 2 && std::string_view(argv[1]) == kProvisionSupportOption) {
    return provision_support(std::cin, std::cerr, *storage::open_secret_store());
  }
  // Before boot and before any thread of ours: a shutdown's SIGTERM from
  // here on waits in the pipe until the loop runs, then ends the program
  // through its exit routine, window or headless.
  platform::catch_exit_signals();
  auto options = platform::parse_launch_options(argc, argv);
  if (!options) fail("failed to start", options.error());
  if (!options->headless && options->handover_fd < 0 && display_available()) {
    auto data_dir = platform::data_dir_for(kAppIdentifier);
    run_window(data_dir, program_opener(data_dir), assets);
  }
  platform::RunLoop loop;

  auto data_dir = platform::data_dir_for(kAppIdentifier);
  auto opener = program_opener(data_dir);
  auto managed = setup_hook(data_dir, boot_deps(opener));

  TaskPool pool(TaskPool::default_size());
  // The page is in the user's browser: the browser prints it.
  auto printing = platform::make_headless_print_backend();
  Dispatcher dispatcher(command_table(), CommandEnv{*managed, loop, opener, printing.get()}, pool);

  auto server = platform::HeadlessServer::start(*options, dispatcher.bridge_handler(), assets);
  if (!server) fail("failed to start", server.error());
  if (options->handover_fd < 0) {
    // After a restart the page already has the address.
    std::printf("listening on %s\n", (*server)->url().c_str());
    std::fflush(stdout);
  }

  auto end = loop.run();
  on_run_event(managed.get(), RunEvent::Exit, program_exit_steps());
  if (end == platform::RunLoop::End::Restart) {
    auto args = (*server)->hand_over();
    if (!args) fail("failed to restart", args.error());
    fail("failed to restart", platform::exec_self(*args));
  }
  std::fflush(stdout);
  // Command tasks may still be running; the process ends around them.
  ::_exit(loop.exit_code());
}

}  // namespace dv::desktop
