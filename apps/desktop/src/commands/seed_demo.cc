/*
 * Refuses demo seeding with a forbidden error, whatever the arguments.
 */
#include "dv/desktop/commands/shell_commands.h"

namespace dv::desktop {

Result<void> seed_demo(AppState&, std::string) {
  return std::unexpected(ApiError::forbidden("You don't have permission to do this"));
}

}  // namespace dv::desktop
