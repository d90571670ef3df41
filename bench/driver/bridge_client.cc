/*
 * Sends a command as one HTTP POST to the bridge and turns the reply into a BridgeAnswer. call()
 * serialises its arguments and leaves the sending to call_json().
 */
#include "bridge_client.h"

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "http_test_client.h"

namespace dv::bench {

BridgeAnswer BridgeClient::call(std::string_view command, const json::Value& args) const {
  json::Writer w;
  w.value(args);
  return call_json(command, w.str());
}

BridgeAnswer BridgeClient::call_json(std::string_view command, std::string_view args_json) const {
  testing::HttpRequest req;
  req.method = "POST";
  req.target = "/ipc/" + std::string(command);
  req.headers = {{"X-Bridge-Key", key_}, {"Content-Type", "application/json"}};
  req.body = std::string(args_json);
  auto response = testing::http_send(port_, req, timeout_s_);
  BridgeAnswer out;
  // A program killed while answering leaves a cut-off body: no answer.
  if (auto length = response.headers.find("content-length");
      length != response.headers.end() && length->second != std::to_string(response.body.size())) {
    // Status is still 0 here, so answered() is false although a reply had begun.
    return out;
  }
  out.status = response.status;
  out.text = std::move(response.body);
  if (out.answered()) {
    // Text that isn't JSON leaves body empty, while status and text keep what came.
    if (auto parsed = json::parse(out.text)) out.body = std::move(*parsed);
  }
  return out;
}

}  // namespace dv::bench
