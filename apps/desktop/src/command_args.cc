/*
 * Builds the texts that answer a badly formed or unknown command call, and turns plain text into a
 * JSON string. The functions keep no state and look nothing up: the command and key names appear
 * exactly as given. The two reason builders produce a text that fits the last argument of
 * invalid_args_text, which wraps it with the key and command.
 */
#include "dv/desktop/command_args.h"

#include "dv/core/json/writer.h"

namespace dv::desktop {

// With command "unlock" and key "password" this gives "command unlock missing required key
// password".
std::string missing_key_reason(std::string_view command, std::string_view key) {
  // Each view is copied into a std::string first, because the + used here joins strings and
  // literals, not views.
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

// The key comes before the command here, the reverse of the two reason builders. All the
// parameters are string views, so swapped arguments compile without a warning and only show up as
// a wrong text.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string unknown_command_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string json_string(std::string_view text) {
  // The writer appends to what is already there, so the text must start empty for the result to be
  // the one JSON string.
  std::string out;
  json::append_quoted(out, text);
  return out;
}

}  // namespace dv::desktop
