#include "dv/desktop/commands/shell_commands.h"

namespace dv::desktop {

Result<void> client_log(const ManagedState& managed, std::string message) {
  std::string line = "ui: ";
  line.reserve(line.size() + message.size());
  // One report, one log line: its stack lines are joined by " | ".
  for (char c : message) {
    if (c == '\n') {
      line += " | ";
    } else {
      line += c;
    }
  }
  platform::append_log_line(managed.log_path, line);
  return {};
}

}  // namespace dv::desktop
