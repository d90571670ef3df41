#include "dv/desktop/app_main.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dv/desktop/app_info.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/command_table.h"
#include "dv/desktop/dispatcher.h"
#include "dv/desktop/exit_routine.h"
#include "dv/platform/data_dir.h"
#include "dv/platform/headless_server.h"
#include "dv/platform/launch_options.h"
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

}  // namespace

int app_main(int argc, char** argv) {
  auto options = platform::parse_launch_options(argc, argv);
  if (!options) fail("failed to start", options.error());
  // Before any thread starts, so that only the loop sees SIGTERM and SIGINT.
  platform::RunLoop::block_exit_signals();
  platform::RunLoop loop;

  auto data_dir = platform::data_dir_for(kAppIdentifier);
  auto opener = program_opener(data_dir);
  auto managed = setup_hook(data_dir, BootDeps{.open_secrets = [] { return storage::open_secret_store(); },
                                               .opener = opener});

  TaskPool pool(TaskPool::default_size());
  Dispatcher dispatcher(command_table(), CommandEnv{*managed, loop, opener}, pool);

  // The desktop window takes over here once it is built; until then every
  // start serves the page headless.
  auto server = platform::HeadlessServer::start(*options, dispatcher.bridge_handler());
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
  ::_exit(0);
}

}  // namespace dv::desktop
