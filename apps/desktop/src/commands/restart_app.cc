/*
 * Asks the shell for a restart and returns an empty answer.
 */
#include "dv/desktop/commands/shell_commands.h"

namespace dv::desktop {

NoAnswer restart_app(const CommandEnv& env) {
  env.shell.request_restart();
  return {};
}

}  // namespace dv::desktop
