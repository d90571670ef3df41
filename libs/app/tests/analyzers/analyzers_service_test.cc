// Result ingest, the analyzer queue and a link's event sink on a service
// state with the starter catalogue and booked orders.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "dv/app/analyzers/analyzer_queue.h"
#include "dv/app/analyzers/analyzer_store.h"
#include "dv/app/analyzers/ingest.h"
#include "dv/app/ingest_queue.h"
#include "dv/app/analyzers/link_registry.h"
#include "dv/app/analyzers/simulator.h"
#include "results_fixture.h"

namespace dv::analyzers {
namespace {

struct Analyzers : ::testing::Test, results::testing::ResultsState {
  storage::WriterIdentity staff = storage::WriterIdentity::of({"org", "branch", "device"}, new_uuid_v7());

  Uuid add_analyzer(const std::string& profile) {
    return run_save_analyzer(app->db, staff, std::nullopt,
                             {"Analyzer", profile, R"({"kind":"tcp_listen","bind":"127.0.0.1","port":0,"allowed_peers":[]})", true})
        .value();
  }
  static InstrumentResult result(std::string sample, std::string code, std::string value = "1") {
    return {std::move(sample), std::move(code), std::move(value), "u", "N", std::nullopt};
  }
  std::string sample_of(const orders::OrderDetail& d) { return d.samples.at(0).sample_no; }
  // status and parameter name of each stored row, in insertion order
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    auto g = lock();
    auto st = g.conn()
                  .prepare("SELECT q.analyzer_code, q.status, COALESCE(p.name, '-') FROM analyzer_results q "
                           "LEFT JOIN test_parameters p ON p.id = q.parameter_id ORDER BY q.id")
                  .value();
    while (st.step().value()) {
      out.push_back(st.get_text(0).value() + " " + st.get_text(1).value() + " " + st.get_text(2).value());
    }
    return out;
  }
};

TEST_F(Analyzers, IngestMatchesByMappedCodeOrNameAndSkipsCalculatedRows) {
  const auto cbc = book({"CBC"});
  const auto lipid = book({"LIPID"});
  const Uuid id = add_analyzer(R"({"code_map":{"HB":"hgb","RATIO":"TC/HDL Ratio"}})");
  const std::vector<InstrumentResult> batch{
      result(sample_of(cbc), "HB"),                      // mapped, then the code in other letter case
      result(" " + sample_of(cbc) + " ", "total wbc count"),  // the name, sample number trimmed
      result(sample_of(cbc), "hgb"),                     // not mapped (the map is exact): the code itself
      result(sample_of(lipid), "RATIO"),                 // a calculated parameter never takes a value
      result("NO-SUCH", "HGB"),                          // no sample
  };
  ASSERT_EQ(ingest_results(app->db, app->identity, id, batch).value(), 5u);
  EXPECT_EQ(stored(), (std::vector<std::string>{"HB pending Haemoglobin", "total wbc count pending Total WBC Count",
                                                "hgb pending Haemoglobin", "RATIO unmatched -", "HGB unmatched -"}));
  EXPECT_EQ(one("SELECT count(*) FROM analyzer_results WHERE created_by IS NULL"), "5");
  EXPECT_EQ(one("SELECT group_concat(DISTINCT sample_no) FROM analyzer_results WHERE analyzer_code = 'total wbc count'"),
            sample_of(cbc));
  EXPECT_EQ(one("SELECT detail || ' ' || (user_id IS NULL) FROM audit_log WHERE action = 'analyzers.ingest'"),
            R"({"count":5} 1)");
}

TEST_F(Analyzers, InstrumentTimesAreLabTime) {
  EXPECT_EQ(instrument_time_ms(LocalDateTime{2024, 3, 1, 10, 0, 0}), 1709287200000 - 19800000);
  EXPECT_EQ(instrument_time_ms(LocalDateTime{2024, 3, 1, 2, 0, 0}), 1709238600000);  // 29 Feb 20:30 UTC
  EXPECT_EQ(instrument_time_ms(std::nullopt), std::nullopt);
}

TEST_F(Analyzers, EmptyBatchIsAuditedAndAMissingAnalyzerStoresNothing) {
  const Uuid id = add_analyzer("{}");
  EXPECT_EQ(ingest_results(app->db, app->identity, id, {}).value(), 0u);
  EXPECT_EQ(one("SELECT detail FROM audit_log WHERE action = 'analyzers.ingest'"), R"({"count":0})");
  auto missing = ingest_results(app->db, app->identity, new_uuid_v7(), {result("S", "HGB")});
  EXPECT_EQ(missing.error().message, "analyzer not found");
  EXPECT_EQ(one("SELECT count(*) FROM analyzer_results"), "0");
}

TEST_F(Analyzers, AcceptIsAllOrNothing) {
  const auto open = book({"FBS"});
  const auto done = book({"RBS"});
  const Uuid id = add_analyzer("{}");
  ingest_results(app->db, app->identity, id,
                 {result(sample_of(open), "Glucose Fasting", "90"), result(sample_of(done), "Glucose Random", "120"),
                  result("NO-SUCH", "X")})
      .value();
  exec("UPDATE orders SET status = 'completed' WHERE id = '" + done.order.id.to_string() + "'");
  std::vector<QueuedKey> pending, unmatched;
  const auto waiting = list_queue(app->db, true).value();
  for (const auto& r : waiting) {
    (r.status == "pending" ? pending : unmatched).push_back({r.id, r.version});
  }
  ASSERT_EQ(pending.size(), 2u);
  std::sort(pending.begin(), pending.end(), [](auto& a, auto& b) { return a.id.to_string() < b.id.to_string(); });

  auto refused = run_accept_queued(app->db, staff, pending, 5);
  EXPECT_EQ(refused.error().message,
            "Order " + done.order.order_no + " is completed — analyzer values can only go into open orders");
  EXPECT_EQ(one("SELECT count(*) FROM analyzer_results WHERE status = 'accepted'"), "0");
  EXPECT_EQ(row(detail(open.order.id), "Glucose Fasting").value, "");

  EXPECT_EQ(run_accept_queued(app->db, staff, unmatched, 5).error().message, "NO-SUCH X has no matching order test");
  EXPECT_EQ(run_accept_queued(app->db, staff, {pending[0]}, 5).value(), 1u);
  const auto accepted = detail(open.order.id);
  EXPECT_EQ(row(accepted, "Glucose Fasting").value, "90");
  EXPECT_EQ(row(accepted, "Glucose Fasting").source, "analyzer");
  EXPECT_EQ(accepted.order.status, orders::OrderStatus::testing);
  EXPECT_EQ(one("SELECT handled_by = '" + staff.user_id->to_string() + "' AND handled_at = 5 FROM analyzer_results "
                "WHERE status = 'accepted'"),
            "1");

  // Rejecting takes any status; the same row twice meets its own new version.
  EXPECT_EQ(run_reject_queued(app->db, staff, {unmatched[0], unmatched[0]}, 6).error().code, ErrorCode::Conflict);
  EXPECT_EQ(run_reject_queued(app->db, staff, {unmatched[0], {pending[0].id, pending[0].version + 1}}, 6).value(), 2u);
  EXPECT_EQ(row(detail(open.order.id), "Glucose Fasting").value, "90");  // a rejected accepted row leaves its value
  EXPECT_EQ(one("SELECT group_concat(detail, ' ') FROM audit_log WHERE action IN ('analyzers.accept', 'analyzers.reject')"),
            R"({"count":1} {"count":2})");
}

// The queue reads each status's newest rows from their index and merges
// them; the answer is the plain read's: waiting, not deleted, newest first
// (the later row first at equal times), at most 500, across more rows than
// that, handled and deleted ones among them.
TEST_F(Analyzers, TheQueueIsThePlainReadOfTheNewestWaitingRows) {
  const auto cbc = book({"CBC"});
  const Uuid id = add_analyzer("{}");
  for (int b = 0; b < 40; ++b) {
    std::vector<InstrumentResult> batch;
    for (int i = 0; i < 40; ++i) batch.push_back(result(i % 3 ? sample_of(cbc) : "NO-SUCH", "HGB"));
    ASSERT_TRUE(ingest_results(app->db, app->identity, id, batch));
  }
  {
    auto g = lock();
    ASSERT_TRUE(g.conn().exec(
        "UPDATE analyzer_results SET created_at = 1700000000000 + (rowid * 7919 % 211) * 1000, "
        "status = CASE rowid % 5 WHEN 0 THEN 'accepted' WHEN 1 THEN 'rejected' WHEN 2 THEN 'unmatched' "
        "ELSE 'pending' END, deleted_at = CASE WHEN rowid % 13 = 0 THEN 1 END"));
  }
  for (const bool include_unmatched : {false, true}) {
    SCOPED_TRACE(include_unmatched);
    std::vector<std::string> expected;
    {
      auto g = lock();
      auto st = g.conn()
                    .prepare(std::string("SELECT id FROM analyzer_results NOT INDEXED WHERE deleted_at IS NULL AND ") +
                             (include_unmatched ? "status IN ('pending', 'unmatched')" : "status = 'pending'") +
                             " ORDER BY created_at DESC, rowid DESC LIMIT 500")
                    .value();
      while (st.step().value()) expected.push_back(st.get_text(0).value());
    }
    std::vector<std::string> got;
    const auto rows = list_queue(app->db, include_unmatched).value();
    for (const auto& row : rows) got.push_back(row.id.to_string());
    ASSERT_EQ(expected.size(), 500u);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(Analyzers, SimulatorRefusesControlCharactersAndUsesLabTime) {
  const auto fbs = book({"FBS"});
  const Uuid id = add_analyzer(R"({"protocol":"hl7","code_map":{"GLU":"GLUCOSE FASTING"}})");
  EXPECT_EQ(run_simulate_analyzer(app->db, app->identity, id, "S1\rOBX|2", 0).error().message,
            "Sample number cannot contain control characters");
  const std::int64_t now = 1709287200000;  // 1 March 2024 10:00 UTC, 15:30 in the lab
  EXPECT_EQ(run_simulate_analyzer(app->db, app->identity, id, " " + sample_of(fbs) + " ", now).value(), 1u);
  const auto rows = list_queue(app->db, false).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].measured_at, now);
  EXPECT_EQ(rows[0].value, "98");
}

TEST_F(Analyzers, AFailedBatchIsCountedWarnedAndLoggedWithItsSamples) {
  auto status = std::make_shared<app::Guarded<LinkStatus>>("status", LinkStatus{.id = new_uuid_v7()});
  std::shared_ptr<app::AppCore> shared(app.get(), [](app::AppCore*) {});
  const std::filesystem::path log = dir.path / "app.log";
  const Uuid unknown = new_uuid_v7();
  LinkSink sink{status, shared, unknown, log};
  on_link_event(sink, {LinkEvent::Kind::Connected, "127.0.0.1:4000", {}});
  on_link_event(sink, {LinkEvent::Kind::Results, "", {result("A\x1b[2J", "HGB"), result("B", "WBC")}});
  on_link_event(sink, {LinkEvent::Kind::Disconnected, "127.0.0.1:4000", {}});
  const LinkStatus s = **status->lock();
  EXPECT_EQ(s.received, 2u);
  EXPECT_EQ(s.last_warning, "analyzer not found");
  EXPECT_EQ(s.peer, std::nullopt);
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_NE(text.str().find("analyzer " + unknown.to_string() +
                            R"(: 2 results not stored (samples "A\x1B[2J", "B"): analyzer not found)"),
            std::string::npos)
      << text.str();

  // A batch whose reply is held is answered false, and the line says the
  // instrument was refused rather than that the results are lost.
  EXPECT_FALSE(on_link_event(sink, {LinkEvent::Kind::Results, "", {result("D", "HGB")}, true}));
  text.str("");
  text << std::ifstream(log).rdbuf();
  EXPECT_NE(
      text.str().find(": 1 results refused, the instrument to send them again (samples \"D\"): analyzer not found"),
      std::string::npos)
      << text.str();

  // Once the state is gone, results are counted and dropped, never answered as stored.
  shared.reset();
  EXPECT_FALSE(on_link_event(sink, {LinkEvent::Kind::Results, "", {result("C", "HGB")}, true}));
  EXPECT_EQ((*status->lock())->received, 4u);
}

TEST_F(Analyzers, BatchesWaitingTogetherAreStoredEachWholeAndAFailedOneTakesNoOtherDown) {
  const auto fbs = book({"FBS"});
  const Uuid id = add_analyzer(R"({"code_map":{"GLU":"GLUCOSE FASTING"}})");
  {
    // A row that the database refuses, after others of its batch are written.
    auto g = lock();
    g.conn()
        .exec(
            "CREATE TEMP TRIGGER refuse_boom BEFORE INSERT ON analyzer_results WHEN NEW.value = 'boom' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END")
        .value();
  }
  const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(30); };
  struct Sent {
    Uuid analyzer;
    std::vector<InstrumentResult> batch;
    std::optional<Result<std::uint64_t>> answer;
  };
  std::vector<Sent> sent = {{id, {result(sample_of(fbs), "GLU", "90")}, {}},
                            {id, {result(sample_of(fbs), "GLU", "91"), result(sample_of(fbs), "GLU", "boom")}, {}},
                            {new_uuid_v7(), {result(sample_of(fbs), "GLU", "95")}, {}},
                            {id, {result(sample_of(fbs), "GLU", "92"), result("NO-SUCH", "X", "93")}, {}}};
  {
    // All wait while the lock is held, then go in as one group.
    std::optional<storage::DatabaseGuard> held(lock());
    std::vector<std::thread> links;
    for (auto& s : sent) {
      links.emplace_back(
          [&] { s.answer = app->ingest_queue.store(app->db, app->identity, s.analyzer, s.batch, deadline()); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.reset();
    for (auto& t : links) t.join();
  }
  ASSERT_TRUE(sent[0].answer && sent[1].answer && sent[2].answer && sent[3].answer);
  EXPECT_EQ(sent[0].answer->value(), 1u);
  ASSERT_FALSE(sent[1].answer->has_value());
  EXPECT_NE(sent[1].answer->error().message.find("refused"), std::string::npos) << sent[1].answer->error().message;
  EXPECT_EQ(sent[2].answer->error().message, "analyzer not found");
  EXPECT_EQ(sent[3].answer->value(), 2u);
  EXPECT_EQ(one("SELECT group_concat(value, ' ') FROM (SELECT value FROM analyzer_results ORDER BY value)"),
            "90 92 93");
  EXPECT_EQ(one("SELECT group_concat(detail, ' ') FROM (SELECT detail FROM audit_log WHERE action = "
                "'analyzers.ingest' ORDER BY detail)"),
            R"({"count":1} {"count":2})");

  // A batch that cannot have the database by its deadline stores nothing.
  {
    auto held = lock();
    std::optional<Result<std::uint64_t>> answer;
    std::thread link([&] {
      answer = app->ingest_queue.store(app->db, app->identity, id, {result(sample_of(fbs), "GLU", "94")},
                                       std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    });
    link.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error().message, "database busy");
  }
  EXPECT_EQ(one("SELECT count(*) FROM analyzer_results WHERE value = '94'"), "0");
}

}  // namespace
}  // namespace dv::analyzers
