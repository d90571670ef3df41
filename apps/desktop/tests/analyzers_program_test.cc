// Analyzers end to end: the built program started headless, an order booked,
// and the analyzer commands driven over the bridge as the settings and queue
// screens drive them, with python3-hl7's mllp_send as the instrument.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "dv/analyzers/hl7_receiver.h"
#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "program_fixture.h"

namespace dv::desktop::analyzers_program {
namespace {

using namespace dv::desktop::testing;
namespace fs = std::filesystem;

// Starts the program in a fresh directory for each test, with an owner, the seeded catalogue and
// one order for CBC and FBS. `SetUp` leaves the owner's token, the order id and the two sample
// numbers in the fixture, and the tests build their commands from these. Results enter either by
// the simulate command or as an HL7 message sent to a loopback port by a child process. They are
// then read from the queue; the simulated ones are also accepted into the order and checked there
// and in the audit log.
json::Value parse(const std::string& body) { return json::parse(body).value(); }

// Returns the text escaped and with its quotes, ready to stand as a JSON value. Profiles and
// transports need this because they are JSON documents sent as strings inside another JSON
// document.
std::string json_quoted(std::string_view text) {
  json::Writer w;
  w.string(text);
  return w.take();
}

// Milliseconds since 1970 from the system clock, the scale `measured_at` uses, so the two can be
// compared.
std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A listening socket on a free loopback port; kept open it makes the port busy.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  // The address is zeroed, so the port asked for is 0 and the system picks a free one.
  // `getsockname` then reads back which one it was.
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    // Goes in as the size of the buffer and comes back as the size of the address.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The port is stored in network byte order and must be turned round before it is printed into
    // a transport.
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
};

// The temporary listener lives to the end of the return statement, so its port is read before the
// socket closes and is free for the caller to open.
std::uint16_t free_port() { return Listener().port; }

struct AnalyzersProgram : ::testing::Test {
  // Declared before `program`, so it is destroyed after it and the directory outlasts the running
  // program.
  TempDir root;
  // Empty until `SetUp` starts the program with the directory's path.
  std::optional<Program> program;
  std::string owner;  // {"token":"…"
  // Filled in by `book`.
  std::string order_id, blood_sample, fluoride_sample;

  // The steps depend on each other: setup makes the account, sign-in gives the token, and the
  // catalogue must be seeded before `book` can find its tests. A fatal failure here keeps the test
  // body from running.
  void SetUp() override {
    program.emplace(root.path);
    ASSERT_NO_FATAL_FAILURE(program->await_url());
    ASSERT_EQ(call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                            R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})")
                  .status,
              200);
    auto login = call("login", R"({"username":"rao","password":"owner pass 1"})");
    owner = R"({"token":)" + json_quoted(parse(login.body).find("token")->as_string());
    ASSERT_EQ(call("seed_catalog", owner + "}").body, "17");
    ASSERT_NO_FATAL_FAILURE(book({"CBC", "FBS"}));
  }

  dv::testing::HttpResponse call(const std::string& command, const std::string& args) {
    return program->call(command, args);
  }

  // Saves a patient, orders the tests with the given codes and keeps the ids the tests need. It
  // uses fatal assertions, so callers wrap it in `ASSERT_NO_FATAL_FAILURE`.
  void book(const std::vector<std::string>& codes) {
    auto saved = call("save_patient", owner + R"(,"id":null,"input":{"name":"Ravi Kumar","sex":"male",)"
                                              R"("age":{"years":40,"months":0,"days":0},"phone":"","address":""}})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    const json::Value p = parse(saved.body);
    // Takes either form of reply, a bare id or an object holding one.
    const std::string patient = p.is_string() ? p.as_string() : p.find("id")->as_string();
    std::string items;
    const json::Value tests = parse(call("list_tests", owner + "}").body);
    // Items follow the order of the catalogue, not of `codes`. A code that matches no test adds
    // nothing.
    for (const auto& t : tests.as_array()) {
      for (const auto& code : codes) {
        if (t.find("code")->as_string() != code) continue;
        if (!items.empty()) items += ",";
        items += R"({"kind":"test","id":")" + t.find("id")->as_string() + R"("})";
      }
    }
    auto booked = call("create_order", owner + R"(,"input":{"patient_id":")" + patient +
                                           R"(","department":"","notes":"","items":[)" + items + R"(],"discount":0}})");
    ASSERT_EQ(booked.status, 200) << booked.body;
    const json::Value detail = parse(booked.body);
    order_id = detail.find("order")->find("id")->as_string();
    // The conditional picks the variable to assign. EDTA Blood goes to `blood_sample` and any
    // other type to `fluoride_sample`, so a third sample type in the order would overwrite the
    // second.
    for (const auto& s : detail.find("samples")->as_array()) {
      (s.find("sample_type")->as_string() == "EDTA Blood" ? blood_sample : fluoride_sample) =
          s.find("sample_no")->as_string();
    }
    ASSERT_FALSE(blood_sample.empty());
    ASSERT_FALSE(fluoride_sample.empty());
  }

  // Creates an analyzer, as the id is null, and returns its id without quotes. `profile` and
  // `transport` are JSON texts and travel as strings.
  std::string save_analyzer(const std::string& name, const std::string& profile, const std::string& transport) {
    auto saved = call("save_analyzer", owner + R"(,"id":null,"input":{"name":)" + json_quoted(name) + R"(,"profile":)" +
                                           json_quoted(profile) + R"(,"transport":)" + json_quoted(transport) +
                                           R"(,"active":true}})");
    EXPECT_EQ(saved.status, 200) << saved.body;
    return parse(saved.body).as_string();
  }

  static std::string tcp(const std::string& bind, std::uint16_t port) {
    return R"({"kind":"tcp_listen","bind":")" + bind + R"(","port":)" + std::to_string(port) + R"(,"allowed_peers":[]})";
  }

  json::Value queue(bool include_unmatched = false) {
    return parse(call("analyzer_queue", owner + R"(,"include_unmatched":)" + (include_unmatched ? "true" : "false") +
                                            "}")
                     .body);
  }

  // In the order ingest stored them (ids rise with time).
  std::string ids_of(const json::Value& rows) {
    std::vector<const json::Value*> sorted;
    for (const auto& r : rows.as_array()) sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(),
              [](auto* a, auto* b) { return a->find("id")->as_string() < b->find("id")->as_string(); });
    std::string ids;
    for (const json::Value* row : sorted) {
      const json::Value& r = *row;
      if (!ids.empty()) ids += ",";
      ids += "[" + json_quoted(r.find("id")->as_string()) + "," + std::to_string(r.find("version")->as_uint()) + "]";
    }
    return "[" + ids + "]";
  }

  // Returns the detail texts of one action, at most 100, in the order the search gives them. A
  // detail is JSON kept as a string, so it is compared as text.
  std::vector<std::string> audit_details(const std::string& action) {
    auto page = parse(call("audit_search", owner + R"(,"query":{"limit":100,"actions":[")" + action + R"("]}})").body);
    std::vector<std::string> details;
    for (const auto& row : page.find("rows")->as_array()) details.push_back(row.find("detail")->as_string());
    return details;
  }

  // Sends the result message with that control id through the peer (argv,
  // "{file}" standing for the message's path) and answers its ACK with MSH-7
  // as "TIME".
  std::string send_hl7(std::vector<std::string> argv, const std::string& control_id) {
    const fs::path message = root.path / ("message" + control_id + ".hl7"), reply = root.path / "reply.txt";
    // The stream is a temporary that closes at the end of this statement, so the message is fully
    // written before the sender starts. Binary mode keeps the carriage returns and framing bytes
    // as they are.
    std::ofstream(message, std::ios::binary)
        << analyzers::mllp_wrap("MSH|^~\\&|ANALYZER|LAB1|||20240301100000||ORU^R01|" + control_id + "|P|2.3.1\rOBR|1||" +
                                fluoride_sample + "\rOBX|1|NM|GLU^Glucose||98|mg/dL||N|||F|||20240301100000\r");
    for (auto& a : argv) {
      // Replaces an argument that is exactly "{file}", not one that merely contains it.
      if (a == "{file}") a = message.string();
    }
    analyzers::testing::ChildProcess sender(argv, reply.string());
    // The reply file is complete only once the sender has ended, so the wait comes before the
    // read.
    EXPECT_EQ(sender.wait(), 0);
    std::stringstream got;
    got << std::ifstream(reply, std::ios::binary).rdbuf();
    std::string ack = got.str();
    // The fixed text up to the time is 32 characters, so the 14 digits of the time begin at index
    // 32. A shorter reply is left unchanged and shows up whole in the failed comparison.
    const std::size_t time_at = std::string("\x0bMSH|^~\\&|LIS|LAB|ANALYZER|LAB1|").size();
    if (ack.size() > time_at + 14) ack.replace(time_at, 14, "TIME");
    return ack;
  }

  // Returns the first result with that name over the order's tests, or null. The pointer leads
  // into `detail`, which must stay alive while it is used.
  const json::Value* result_row(const json::Value& detail, const std::string& name) {
    for (const auto& t : detail.find("tests")->as_array()) {
      for (const auto& r : t.find("results")->as_array()) {
        if (r.find("name")->as_string() == name) return &r;
      }
    }
    return nullptr;
  }
};

// The analyzer is saved but not started; the simulate command alone fills the queue.
TEST_F(AnalyzersProgram, SimulatedAstmResultsWaitThenGoIntoTheOrder) {
  const std::string id = save_analyzer("Haematology", R"({"name":"Haematology","protocol":"astm"})",
                                       tcp("127.0.0.1", free_port()));
  // Rounded down to the whole second, so a measuring time without milliseconds is not taken as
  // earlier than the call: 5999 becomes 5000.
  const std::int64_t before = wall_ms() / 1000 * 1000;
  // The blanks around the sample number must be trimmed, as the rows below carry it without them.
  auto simulated = call("simulate_analyzer", owner + R"(,"id":")" + id + R"(","sample_no":)" +
                                                 json_quoted(" " + blood_sample + " ") + "}");
  const std::int64_t after = wall_ms();
  ASSERT_EQ(simulated.status, 200) << simulated.body;
  EXPECT_EQ(simulated.body, "3");

  const json::Value rows = queue();
  ASSERT_EQ(rows.as_array().size(), 3u);
  // Keyed by code, so the check does not depend on the order of the rows.
  std::map<std::string, std::string> got;
  for (const auto& r : rows.as_array()) {
    EXPECT_EQ(r.find("status")->as_string(), "pending");
    EXPECT_EQ(r.find("instrument_flags")->as_string(), "N");
    EXPECT_EQ(r.find("sample_no")->as_string(), blood_sample);
    EXPECT_EQ(r.find("analyzer_name")->as_string(), "Haematology");
    EXPECT_EQ(r.find("order_id")->as_string(), order_id);
    const auto measured = static_cast<std::int64_t>(r.find("measured_at")->as_uint());
    EXPECT_GE(measured, before);
    EXPECT_LE(measured, after);
    got[r.find("analyzer_code")->as_string()] = r.find("value")->as_string() + " " + r.find("unit")->as_string();
  }
  EXPECT_EQ(got, (std::map<std::string, std::string>{
                     {"WBC", "7.8 10^3/uL"}, {"HGB", "13.4 g/dL"}, {"PLT", "245 10^3/uL"}}));

  auto accepted = call("accept_queued", owner + R"(,"ids":)" + ids_of(rows) + "}");
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(accepted.body, "3");
  EXPECT_EQ(queue().as_array().size(), 0u);
  const json::Value detail = parse(call("order_detail", owner + R"(,"id":")" + order_id + R"("})").body);
  EXPECT_EQ(detail.find("order")->find("status")->as_string(), "testing");
  // The analyzer's code WBC has to land on the catalogue's parameter of another name.
  EXPECT_EQ(result_row(detail, "Total WBC Count")->find("value")->as_string(), "7.8");
  EXPECT_EQ(result_row(detail, "Total WBC Count")->find("source")->as_string(), "analyzer");
  // One entry for the batch with its count, not one per result.
  EXPECT_EQ(audit_details("analyzers.accept"), std::vector<std::string>{R"({"count":3})"});
  EXPECT_EQ(audit_details("analyzers.ingest"), std::vector<std::string>{R"({"count":3})"});

  // The same ids and versions a second time must be refused, so a repeated click cannot enter
  // results twice.
  auto again = call("accept_queued", owner + R"(,"ids":)" + ids_of(rows) + "}");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(parse(again.body).find("message")->as_string(), blood_sample + " WBC has no matching order test");

  // A CR in the sample number would end the order record and forge the next.
  auto forged = call("simulate_analyzer", owner + R"(,"id":")" + id + R"(","sample_no":"S1\rR|9|^^^HGB|1"})");
  EXPECT_EQ(forged.body, R"({"code":"validation","message":"Sample number cannot contain control characters"})");
  program->terminate();
}

// Follows one listener from start to stop, with two clients sending to it, then tries two starts
// that must fail and leave no audit entry.
TEST_F(AnalyzersProgram, Hl7InstrumentOverTcpIsAcknowledgedAndQueued) {
  const std::uint16_t port = free_port();
  const std::string id = save_analyzer("Chemistry", R"({"protocol":"hl7","code_map":{"GLU":"GLUCOSE FASTING"}})",
                                       tcp("127.0.0.1", port));
  // A saved analyzer is not listed until it is started.
  EXPECT_EQ(call("analyzer_status", owner + "}").body, "[]");
  auto started = call("start_analyzer", owner + R"(,"id":")" + id + R"("})");
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_EQ(started.body, "null");

  // mllp_send (python3-hl7), then the npm simple-hl7 TCP client.
  EXPECT_EQ(send_hl7({"mllp_send", "-p", std::to_string(port), "-f", "{file}", "127.0.0.1"}, "47"),
            "\x0bMSH|^~\\&|LIS|LAB|ANALYZER|LAB1|TIME||ACK^R01|ACK47|P|2.3.1\rMSA|AA|47\r\x1c\r\n");
  json::Value rows = queue();
  // The row may appear a little after the acknowledgement, so this polls up to 100 times at 50 ms,
  // about 5 seconds.
  for (int i = 0; i < 100 && rows.as_array().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rows = queue();
  }
  ASSERT_EQ(rows.as_array().size(), 1u);
  EXPECT_EQ(rows.as_array()[0].find("status")->as_string(), "pending");
  // The queue keeps the instrument's own code, not the name it is mapped to.
  EXPECT_EQ(rows.as_array()[0].find("analyzer_code")->as_string(), "GLU");
  // The message says 10:00 on 2024-03-01 without a zone. The expected value is 04:30 UTC, so it is
  // read as lab time, UTC+05:30.
  EXPECT_EQ(rows.as_array()[0].find("measured_at")->as_uint(), 1709267400000u);
  const json::Value status = parse(call("analyzer_status", owner + "}").body);
  ASSERT_EQ(status.as_array().size(), 1u);
  EXPECT_EQ(status.as_array()[0].find("id")->as_string(), id);
  EXPECT_EQ(status.as_array()[0].find("running")->as_bool(), true);
  // Read before the second message is sent, so the count is still 1.
  EXPECT_EQ(status.as_array()[0].find("received")->as_uint(), 1u);

  EXPECT_EQ(send_hl7({"node", DV_SIMPLE_HL7_CLIENT, std::to_string(port), "{file}"}, "48"),
            "\x0bMSH|^~\\&|LIS|LAB|ANALYZER|LAB1|TIME||ACK^R01|ACK48|P|2.3.1\rMSA|AA|48\r\x1c\r");

  // Must stay in scope until the start below has failed, since it is what keeps the port taken.
  // Saving such an analyzer still works.
  Listener busy;
  const std::string taken = save_analyzer("Busy", "{}", tcp("127.0.0.1", busy.port));
  EXPECT_EQ(call("start_analyzer", owner + R"(,"id":")" + taken + R"("})").body,
            R"({"code":"validation","message":"Could not open connection: Address already in use"})");
  const std::string open = save_analyzer("Open", "{}", tcp("0.0.0.0", free_port()));
  EXPECT_EQ(call("start_analyzer", owner + R"(,"id":")" + open + R"("})").body,
            R"({"code":"validation","message":"Add the analyzer's address to Allowed peers before listening on the network"})");

  EXPECT_EQ(call("stop_analyzer", owner + R"(,"id":")" + id + R"("})").body, "null");
  EXPECT_EQ(call("analyzer_status", owner + "}").body, "[]");
  // The two refused starts are not recorded, so the one entry is the chemistry analyzer's.
  EXPECT_EQ(audit_details("analyzers.start").size(), 1u);
  program->terminate();
}

}  // namespace
}  // namespace dv::desktop::analyzers_program
