#pragma once
// The commands of the system by exact name.
#include <string_view>
#include <vector>

#include "dv/desktop/command.h"

namespace dv::desktop {

class CommandTable {
 public:
  // Rows in any order; names must be unique.
  explicit CommandTable(std::vector<CommandRow> rows);
  // Exact byte match: no case folding, no trimming. nullptr for no command.
  const CommandRow* find(std::string_view name) const;
  const std::vector<CommandRow>& rows() const { return rows_; }

 private:
  std::vector<CommandRow> rows_;  // by length, then bytes
};

// Every command of the program.
const CommandTable& command_table();

}  // namespace dv::desktop
