/*
 * Reports the start-up error kept in the managed state, with its code in wire form; a null error
 * gives an empty BootError.
 */
#include "dv/desktop/commands/shell_commands.h"

namespace dv::desktop {

void write_json(json::Writer& w, const BootError& b) { BootErrorJson::write(w, b.error); }

Result<BootError> boot_error(const ManagedState& managed) {
  const ApiError* error = managed.boot_error();
  if (error == nullptr) return BootError{};
  return BootError{ErrorReply{std::string(error_code_wire(error->code)), error->message}};
}

}  // namespace dv::desktop
