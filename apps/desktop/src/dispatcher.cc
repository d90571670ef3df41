/*
 * Finds a command's row by name and runs it on the delivering thread or as a pool task. The bridge
 * handler answers unknown names itself and sends the rest through dispatch_command; run then
 * parses the body, calls the row and replies.
 */
#include "dv/desktop/dispatcher.h"

#include "dv/core/json/reader.h"
#include "dv/storage/database_lock.h"

namespace dv::desktop {

void Dispatcher::run(const CommandRow& row, const std::string& name, const std::string& body,
                     const platform::BridgeReply& reply) {
  // The lock's longest hold is reported with the command that held it.
  const storage::LockHoldTag tag(row.name);
  Payload payload;
  // An empty body is no parse error: the row runs with a default Payload.
  if (!body.empty()) {
    auto parsed = json::parse(body);
    if (!parsed) {
      reply(false, json_string("invalid JSON for command `" + name + "`: " + parsed.error().display()));
      return;
    }
    payload.json = std::move(*parsed);
  }
  // A row that returns no answer gets no reply from here.
  if (auto answer = row.run(env_, name, payload)) reply(answer->ok, std::move(answer->json));
}

bool Dispatcher::dispatch_command(std::string name, std::string body, platform::BridgeReply& reply) {
  const CommandRow* row = table_.find(name);
  if (!row) return false;
  if (row->synchronous) {
    run(*row, name, body, reply);
  } else {
    // The body is read in the task too, off the delivering thread.
    pool_.post([this, row, name = std::move(name), body = std::move(body), reply = std::move(reply)] {
      // The task holds this and row as plain pointers, so the dispatcher and its table must
      // outlive it.
      run(*row, name, body, reply);
    });
  }
  return true;
}

platform::BridgeHandler Dispatcher::bridge_handler() {
  return [this](std::string name, std::string body, platform::BridgeReply reply) {
    if (!table_.find(name)) {
      reply(false, json_string(unknown_command_text(name)));
      return;
    }
    dispatch_command(std::move(name), std::move(body), reply);
  };
}

}  // namespace dv::desktop
