#pragma once
// A client of the program's command bridge: POST /ipc/<command> with the
// bridge key, JSON in and out, one connection per call. Calls share nothing,
// so any number of threads may use one client at once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dv/core/json/value.h"

namespace dv::bench {

struct BridgeAnswer {
  int status = 0;                  // HTTP status; 0 when no answer came (refused, cut off, timed out)
  std::string text;                // the body as sent
  std::optional<json::Value> body; // the body parsed, when it is JSON

  bool answered() const { return status != 0; }
  bool ok() const { return status == 200; }  // the command succeeded
  bool refused() const { return answered() && !ok(); }
};

class BridgeClient {
 public:
  BridgeClient(std::uint16_t port, std::string key, int timeout_s = 60)
      : port_(port), key_(std::move(key)), timeout_s_(timeout_s) {}

  BridgeAnswer call(std::string_view command, const json::Value& args) const;
  // The arguments as JSON text, sent as they are.
  BridgeAnswer call_json(std::string_view command, std::string_view args_json = "{}") const;

 private:
  std::uint16_t port_;
  std::string key_;
  int timeout_s_;
};

}  // namespace dv::bench
