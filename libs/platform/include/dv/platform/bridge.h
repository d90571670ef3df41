#pragma once
// The command bridge between the page and the program, the same for the
// desktop window and the headless server.
#include <functional>
#include <string>

namespace dv::platform {

// ok: value_json is the command's JSON value (HTTP 200 / promise resolved).
// !ok: value_json is the rejection value: an ApiError object, or a JSON string
// for the shell's own errors (HTTP 400 / promise rejected).
using BridgeReply = std::function<void(bool ok, std::string value_json)>;

// Called once per request, on the shell's thread; the reply may be called
// later from any thread, exactly once.
using BridgeHandler = std::function<void(std::string command, std::string args_json, BridgeReply reply)>;

}  // namespace dv::platform
