#include "dv/desktop/commands/shell_commands.h"

namespace dv::desktop {

Result<JsonText> boot_error(const ManagedState& managed) {
  if (const ApiError* error = managed.boot_error()) return JsonText{api_error_to_json(*error)};
  return JsonText{"null"};
}

}  // namespace dv::desktop
