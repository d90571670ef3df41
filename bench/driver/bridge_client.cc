#include "bridge_client.h"

#include <chrono>
#include <thread>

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
    return out;
  }
  out.status = response.status;
  out.text = std::move(response.body);
  if (out.answered()) {
    if (auto parsed = json::parse(out.text)) out.body = std::move(*parsed);
  }
  return out;
}

double await_data_check(const BridgeClient& client, const std::string& token) {
  const auto start = std::chrono::steady_clock::now();
  const json::Value args(json::Object{{"token", json::Value(token)}, {"password", json::Value("not the password")}});
  while (client.call("new_backup_recovery_key", args).text.find("data check") != std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace dv::bench
