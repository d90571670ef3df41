// Every command of the program: one row each, with its argument keys in
// decoding order. A subsystem adds its commands here, each with its handler
// in its own file under commands/.
#include "dv/desktop/command_table.h"

#include "dv/desktop/commands/print_commands.h"
#include "dv/desktop/commands/shell_commands.h"

namespace dv::desktop {

const CommandTable& command_table() {
  static const CommandTable table({
      // Application shell
      state_command("boot_status", boot_status),
      managed_command("boot_error", boot_error),
      stateless_command("restart_app", restart_app),
      synchronous(managed_command("client_log", client_log, "message")),
      state_command("seed_demo", seed_demo, "token"),
      // Printing
      stateless_command("list_printers", list_printers),
      stateless_command("print_to", print_to, "printer", "width_mm", "height_mm"),
      stateless_command("save_pdf", save_pdf, "path", "width_mm", "height_mm"),
      synchronous(stateless_command("print_page", print_page)),
  });
  return table;
}

}  // namespace dv::desktop
