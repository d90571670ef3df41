#pragma once
// The argument types of the command table that have no reader of their own,
// and the texts of the argument errors.
#include <cstdint>
#include <string>
#include <string_view>

#include "dv/core/id_version.h"
#include "dv/core/json/decode.h"
#include "dv/core/uuid.h"

namespace dv::desktop {

// "command {} missing required key {}"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "command {} expected a value for key {} but the IPC call used a bytes payload"
std::string bytes_payload_reason(std::string_view command, std::string_view key);
// "invalid args `{}` for command `{}`: {}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "Command {} not found"
std::string unknown_command_text(std::string_view command);
// text as a JSON string value
std::string json_string(std::string_view text);

// A record's id and the version the client saw: [id, version].
using dv::IdVersion;

}  // namespace dv::desktop
