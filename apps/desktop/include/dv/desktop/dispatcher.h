#pragma once
// Routes every bridge request to its command. The delivering thread only
// matches the name and hands the request to a task; client_log and
// print_page run to completion on it.
#include <string>
#include <string_view>

#include "dv/desktop/command.h"
#include "dv/desktop/command_table.h"
#include "dv/desktop/task_pool.h"
#include "dv/platform/bridge.h"

namespace dv::desktop {

class Dispatcher {
 public:
  // Everything passed in must outlive the dispatcher and its tasks.
  Dispatcher(const CommandTable& table, CommandEnv env, TaskPool& pool) : table_(table), env_(env), pool_(pool) {}

  // body: the JSON argument object as text (empty for none). False when the
  // name is no command; reply is then left to the caller. Otherwise the
  // command takes reply and answers through it exactly once (never for a
  // restart).
  bool dispatch_command(std::string name, std::string body, platform::BridgeReply& reply);

  // The shells' entry: dispatch_command, and the shell's own rejection
  // "Command {} not found" for a name that is no command.
  platform::BridgeHandler bridge_handler();

 private:
  void run(const CommandRow& row, const std::string& name, const std::string& body,
           const platform::BridgeReply& reply);
  const CommandTable& table_;
  CommandEnv env_;
  TaskPool& pool_;
};

}  // namespace dv::desktop
