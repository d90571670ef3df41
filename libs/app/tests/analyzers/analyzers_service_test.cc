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
  // The program started again over the same database: a new connection and
  // a new state.
  void restart() {
    const auto file = dir.path / "corvane.db";
    const auto key = storage::testing::test_key();
    const storage::WriterIdentity identity = app->identity;
    app.reset();
    app = std::make_unique<app::AppCore>(dir.path, std::make_unique<app::testing::MemorySecrets>(),
                                         storage::open_database(file, key).value(), clock);
    app->snapshots.set_database(file, key);
    app->identity = identity;
  }
  Result<IngestAnswer> store_message(const Uuid& analyzer, const std::vector<InstrumentResult>& batch,
                                     const ReceivedMessage& message, std::int64_t at) {
    return app->ingest_queue.store_message(app->db, app->identity, analyzer, batch, message, at,
                                           std::chrono::steady_clock::now() + std::chrono::seconds(30));
  }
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

// An HL7 glucose message with its control ID and value, as the decoder hands
// it over: its results and the message they came from.
struct Sent {
  std::vector<InstrumentResult> results;
  ReceivedMessage message;
};

Sent glucose(const std::string& sample, const std::string& control_id, const std::string& value) {
  return {{{sample, "GLU", value, "mg/dL", "N", std::nullopt}},
          {"MSH|^~\\&|ANALYZER|LAB1|||20240301100000||ORU^R01|" + control_id + "|P|2.3.1\rOBR|1||" + sample +
               "\rOBX|1|NM|GLU||" + value + "|mg/dL||N|||F|||20240301100000\r",
           control_id}};
}

std::string answer_text(const Result<IngestAnswer>& a) {
  if (!a) return "error " + a.error().message;
  return "stored " + std::to_string(a->stored) + (a->resent ? " resent" : "") +
         (a->control_id_reused ? " control ID reused" : "");
}

// A message whose reply was lost comes again with the same content: known
// for 24 hours (across a restart too), answered as stored, nothing stored
// again. Other content under the same control ID, a new message, another
// analyzer's and one a day later are stored; what is remembered stays
// bounded.
TEST_F(Analyzers, AMessageSentAgainWithin24HoursIsKnownAndStoredOnce) {
  const auto fbs = book({"FBS"});
  const Uuid id = add_analyzer(R"({"code_map":{"GLU":"GLUCOSE FASTING"}})");
  const Uuid other = add_analyzer("{}");
  const std::string s = sample_of(fbs);
  constexpr std::int64_t kDay = 24 * 60 * 60 * 1000;
  const std::int64_t t = app::testing::kStart;
  const Sent m47 = glucose(s, "47", "98"), m47_other = glucose(s, "47", "99"), m48 = glucose(s, "48", "98");
  struct Step {
    const char* name;
    Uuid analyzer;
    Sent sent;
    std::int64_t at;
    std::string answer;
    bool restart_first = false;
  };
  const Step steps[] = {
      {"a message", id, m47, t, "stored 1"},
      {"the same message sent again", id, m47, t + 1000, "stored 0 resent"},
      {"sent again after a restart", id, m47, t + 2000, "stored 0 resent", true},
      {"the same control ID with other content", id, m47_other, t + 3000, "stored 1 control ID reused"},
      {"a new message", id, m48, t + 4000, "stored 1"},
      {"the same message from another analyzer", other, m47, t + 5000, "stored 1"},
      {"sent again 24 hours after it was stored", id, m47, t + kDay, "stored 0 resent"},
      // Stored as new, and 47 came with other content within the day.
      {"sent again later than that", id, m47, t + kDay + 1, "stored 1 control ID reused"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.restart_first) restart();
    EXPECT_EQ(answer_text(store_message(step.analyzer, step.sent.results, step.sent.message, step.at)), step.answer);
  }
  EXPECT_EQ(one("SELECT group_concat(value, ' ') FROM (SELECT value FROM analyzer_results ORDER BY rowid)"),
            "98 99 98 98 98");
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'analyzers.ingest'"), 5);
  // One row per message: the 47 stored anew took the place of its first.
  EXPECT_EQ(count("SELECT count(*) FROM analyzer_messages"), 4);
  // A day on, what is older than a day is forgotten.
  ASSERT_EQ(answer_text(store_message(id, m48.results, glucose(s, "49", "98").message, t + 2 * kDay + 10)),
            "stored 1");
  EXPECT_EQ(one("SELECT group_concat(control_id) FROM analyzer_messages"), "49");
}

// The message is remembered in its results' transaction: a batch that fails
// leaves nothing to know it by, so when it comes again it is stored; and of
// two copies stored in one commit the second is known.
TEST_F(Analyzers, AMessageIsRememberedOnlyWithItsResults) {
  const auto fbs = book({"FBS"});
  const Uuid id = add_analyzer(R"({"code_map":{"GLU":"GLUCOSE FASTING"}})");
  const Sent boom = glucose(sample_of(fbs), "50", "boom");
  exec("CREATE TEMP TRIGGER refuse_boom BEFORE INSERT ON analyzer_results WHEN NEW.value = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto refused = store_message(id, boom.results, boom.message, app::testing::kStart);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("refused"), std::string::npos) << refused.error().message;
  exec("DROP TRIGGER refuse_boom");
  EXPECT_EQ(answer_text(store_message(id, boom.results, boom.message, app::testing::kStart + 1000)), "stored 1");

  const Sent m51 = glucose(sample_of(fbs), "51", "90");
  std::optional<Result<IngestAnswer>> answers[2];
  {
    // Both wait while the lock is held, then go in as one group.
    std::optional<storage::DatabaseGuard> held(lock());
    std::vector<std::thread> links;
    for (auto& a : answers) {
      links.emplace_back([&] { a = store_message(id, m51.results, m51.message, app::testing::kStart + 2000); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.reset();
    for (auto& l : links) l.join();
  }
  std::vector<std::string> got = {answer_text(*answers[0]), answer_text(*answers[1])};
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"stored 0 resent", "stored 1"}));
  EXPECT_EQ(count("SELECT count(*) FROM analyzer_results WHERE value = '90'"), 1);
}

// The link's sink: a message sent again is answered as stored and the log
// says so; a control ID that came with other content is stored and logged.
TEST_F(Analyzers, TheSinkAnswersAMessageSentAgainAsStoredAndLogsIt) {
  const auto fbs = book({"FBS"});
  const Uuid id = add_analyzer(R"({"code_map":{"GLU":"GLUCOSE FASTING"}})");
  auto status = std::make_shared<app::Guarded<LinkStatus>>("status", LinkStatus{.id = id});
  std::shared_ptr<app::AppCore> shared(app.get(), [](app::AppCore*) {});
  const std::filesystem::path log = dir.path / "app.log";
  LinkSink sink{status, shared, id, log};
  const auto held = [](const Sent& m) {
    return LinkEvent{LinkEvent::Kind::Results, "", m.results, true, m.message};
  };
  const Sent m60 = glucose(sample_of(fbs), "6\x1b" "0", "98");
  EXPECT_TRUE(on_link_event(sink, held(m60)));
  EXPECT_TRUE(on_link_event(sink, held(m60)));
  EXPECT_TRUE(on_link_event(sink, held(glucose(sample_of(fbs), "6\x1b" "0", "97"))));
  EXPECT_EQ(count("SELECT count(*) FROM analyzer_results"), 2);
  EXPECT_EQ((*status->lock())->received, 3u);
  EXPECT_EQ((*status->lock())->last_warning, std::nullopt);
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  const std::string head = "analyzer " + id.to_string() + ": message \"6\\x1B0\" (samples \"" + sample_of(fbs) + "\")";
  EXPECT_NE(text.str().find(head + " sent again; it was stored before, answered as stored"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find(head + " has the control ID of another message of the last 24 hours; stored as new"),
            std::string::npos)
      << text.str();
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
