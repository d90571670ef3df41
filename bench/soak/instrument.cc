/*
 * Drives an HL7 analyzer link through the program's bridge and over a loopback socket. One
 * function makes sure the analyzer exists and is started, and must succeed before the other can
 * connect. The other sends one message at a time, waits for the reply and sorts it into answered,
 * refused or unanswered. The ledger is shared with other threads, so it is touched only under its
 * mutex, which is never held during network traffic.
 */
#include "instrument.h"

#include <chrono>
#include <thread>

#include "dv/analyzers/hl7_receiver.h"
#include "loopback_link.h"

namespace dv::soak {
namespace {

using json::Object;
using json::Value;

}  // namespace

std::string start_instrument_link(const bench::BridgeClient& bridge, const std::string& token, std::uint16_t port) {
  auto listed = bridge.call("list_analyzers", Value(Object{{"token", Value(token)}}));
  if (!listed.ok() || !listed.body) return "list_analyzers: " + listed.text;
  std::string id;
  for (const auto& a : listed.body->as_array()) {
    if (a.find("name")->as_string() == kInstrumentName) id = a.find("id")->as_string();
  }
  if (id.empty()) {
    // The port counts only when the analyzer is created; one found by name is started with the
    // transport it was saved with.
    const std::string transport =
        R"({"kind":"tcp_listen","bind":"127.0.0.1","port":)" + std::to_string(port) + R"(,"allowed_peers":[]})";
    auto saved =
        bridge.call("save_analyzer", Value(Object{{"token", Value(token)},
                                                  {"id", Value(nullptr)},
                                                  {"input", Value(Object{{"name", Value(kInstrumentName)},
                                                                         {"profile", Value(R"({"protocol":"hl7"})")},
                                                                         {"transport", Value(transport)},
                                                                         {"active", Value(true)}})}}));
    if (!saved.ok() || !saved.body || !saved.body->is_string()) return "save_analyzer: " + saved.text;
    id = saved.body->as_string();
  }
  auto started = bridge.call("start_analyzer", Value(Object{{"token", Value(token)}, {"id", Value(id)}}));
  if (!started.ok()) return "start_analyzer: " + started.text;
  return {};
}

void stream_instrument(std::uint16_t port, Ledger& ledger, const std::atomic<bool>& stop) {
  bench::LoopbackLink link(port, 20);
  if (!link.connected()) return;
  while (!stop.load()) {
    std::size_t index;
    std::string sample_no;
    {
      std::lock_guard lock(ledger.mu);
      sample_no = ledger.mark("SOAK-HL7-");
      // Taken under the same lock as the push, so the index is this message's own entry.
      index = ledger.now.instrument.size();
      ledger.now.instrument.push_back({sample_no});
    }
    // The sample number is also the message control ID (MSH-10), which the acknowledgment repeats
    // in its MSA segment.
    const std::string message =
        analyzers::mllp_wrap("MSH|^~\\&|SOAK|LAB1|||20240301100000||ORU^R01|" + sample_no + "|P|2.3.1\rOBR|1||" +
                             sample_no + "\rOBX|1|NM|GLU||98|mg/dL||N|||F|||20240301100000\r");
    const bool sent = link.send_all(message);
    const std::string reply = sent ? link.read_until("\x1c\r") : std::string();
    // The closing \r keeps a number ending in 1 from matching a reply for one ending in 12. A
    // failed send leaves the reply empty, which counts as unanswered, as does any other code.
    const Outcome outcome = reply.find("\rMSA|AA|" + sample_no + "\r") != std::string::npos   ? Outcome::answered
                            : reply.find("\rMSA|AR|" + sample_no + "\r") != std::string::npos ? Outcome::refused
                                                                                              : Outcome::unanswered;
    {
      std::lock_guard lock(ledger.mu);
      // A restore applied meanwhile started a new timeline: the message is
      // not of it.
      if (index < ledger.now.instrument.size() && ledger.now.instrument[index].sample_no == sample_no) {
        ledger.now.instrument[index].outcome = outcome;
      }
      // Counted even when the timeline has changed and the entry above was left alone.
      ledger.count("hl7 result", outcome, outcome == Outcome::refused ? R"({"code":"AR"})" : reply);
    }
    if (outcome == Outcome::unanswered) return;  // the program is gone
    // Leaves the other clients room at the database lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace dv::soak
