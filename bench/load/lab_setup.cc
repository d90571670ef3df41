/*
 * Prepares the load run through the same bridge commands a desk uses. Signing in yields the token
 * that the other calls need; reading the lab then deals the open orders out to the desks and
 * gathers ids for them to look up. Starting the link saves an analyzer first and starts it by the
 * id that came back. A failed call is printed and ends the step it belongs to with nullopt.
 */
#include "lab_setup.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "data_folder.h"
#include "dv/core/time.h"

namespace dv::bench {
namespace {

using json::Object;
using json::Value;

// Gives a value only when the call succeeded and its body was parsed. Otherwise the first 400
// characters of the answer go to stderr, so a long answer can't flood the terminal.
std::optional<Value> answer_of(const BridgeAnswer& a, std::string_view command) {
  if (a.ok() && a.body) return *a.body;
  std::fprintf(stderr, "%.*s failed (%d): %s\n", static_cast<int>(command.size()), command.data(), a.status,
               a.text.substr(0, 400).c_str());
  return std::nullopt;
}

std::optional<Value> call(const BridgeClient& client, std::string_view command, const std::string& token,
                          Object args) {
  args.insert(args.begin(), json::Member{"token", Value(token)});
  return answer_of(client.call(command, Value(std::move(args))), command);
}

// The key must be there and hold a string; the result of find is used directly.
std::string text(const Value& v, std::string_view key) { return v.find(key)->as_string(); }

}  // namespace

std::optional<std::string> sign_in(const BridgeClient& client) {
  auto login = answer_of(client.call("login", Value(Object{{"username", Value(datagen::kUser)},
                                                           {"password", Value(datagen::kPassword)}})),
                         "login");
  if (!login) return std::nullopt;
  return text(*login, "token");
}

std::optional<LabStart> read_lab(const BridgeClient& client, const std::string& token, int desks) {
  LabStart lab;
  lab.desks.resize(static_cast<std::size_t>(desks));
  auto board = call(client, "board", token,
                    {{"day", Value(lab_day())}, {"days", Value(1)}, {"q", Value("")}, {"include_earlier", Value(true)}});
  if (!board) return std::nullopt;
  std::size_t next = 0;
  // Deals orders out in turn, with one counter for both lists, so desks must be at least 1. With 3
  // desks, four queued orders go to desks 0, 1, 2, 0 and the first order in testing to desk 1.
  auto desk = [&]() -> DeskOrders& { return lab.desks[next++ % lab.desks.size()]; };
  std::vector<std::string> testing;
  for (const auto& row : board->find("queue")->as_array()) {
    DeskOrders& d = desk();
    d.queue.push_back(text(row, "id"));
    // The desk that got the order also takes its payments, which keeps all writes to it on one
    // desk.
    if (const auto due = static_cast<std::int64_t>(row.find("due")->as_number()); due > 0) {
      d.due.push_back({text(row, "id"), due});
    }
  }
  std::int64_t newest_before_today = 0;
  for (const auto& row : board->find("testing")->as_array()) {
    testing.push_back(text(row, "id"));
    desk().testing.push_back(text(row, "id"));
    const auto at = static_cast<std::int64_t>(row.find("ordered_at")->as_number());
    if (local_date_of_ms(at).to_string() != lab_day()) newest_before_today = std::max(newest_before_today, at);
  }
  std::vector<std::string> ends = {lab_day()};
  if (newest_before_today > 0) {
    lab.lists.busy_to = local_date_of_ms(newest_before_today).to_string();
    // Both ends count, hence 29 days back for a stretch of 30: an end of 30 March gives 1 March.
    lab.lists.busy_from = local_date_of_ms(newest_before_today - 29 * 86'400'000LL).to_string();
    ends.push_back(lab.lists.busy_to);
  }

  // The orders of both stretches, for the order pages desks open.
  for (const auto& end : ends) {
    auto orders = call(client, "list_orders", token,
                       {{"day", Value(end)}, {"days", Value(30)}, {"q", Value("")}, {"status", Value(nullptr)}});
    if (!orders) return std::nullopt;
    for (const auto& row : orders->as_array()) {
      // One entry per order read: a patient with several orders is listed as often, and an order
      // that falls in both stretches is listed twice.
      lab.lists.order_ids.push_back(text(row, "id"));
      lab.lists.patient_ids.push_back(text(row, "patient_id"));
    }
  }
  auto tests = call(client, "list_tests", token, {});
  if (!tests) return std::nullopt;
  for (const auto& t : tests->as_array()) {
    if (t.find("active")->as_bool()) lab.lists.test_ids.push_back(text(t, "id"));
  }

  // The instrument measures tubes of the orders in testing.
  for (std::size_t i = 0; i < testing.size() && i < 60; ++i) {
    auto detail = call(client, "order_detail", token, {{"id", Value(testing[i])}});
    if (!detail) return std::nullopt;
    for (const auto& s : detail->find("samples")->as_array()) lab.sample_nos.push_back(text(s, "sample_no"));
  }
  return lab;
}

std::optional<std::string> start_hl7_link(const BridgeClient& client, const std::string& token, std::uint16_t port) {
  const std::string transport =
      R"({"kind":"tcp_listen","bind":"127.0.0.1","port":)" + std::to_string(port) + R"(,"allowed_peers":[]})";
  // Profile and transport travel as strings that hold JSON, not as nested objects.
  auto saved = call(client, "save_analyzer", token,
                    {{"id", Value(nullptr)},
                     {"input", Value(Object{{"name", Value("Load chemistry")},
                                            {"profile", Value(R"({"protocol":"hl7","code_map":{"GLU":"P1"}})")},
                                            {"transport", Value(transport)},
                                            {"active", Value(true)}})}});
  if (!saved || !saved->is_string()) return std::nullopt;
  const std::string id = saved->as_string();
  if (!call(client, "start_analyzer", token, {{"id", Value(id)}})) return std::nullopt;
  return id;
}

}  // namespace dv::bench
