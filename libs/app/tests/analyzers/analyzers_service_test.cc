// Result ingest, the analyzer queue and a link's event sink on a service
// state with the starter catalogue and booked orders.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dv/app/analyzers/analyzer_queue.h"
#include "dv/app/analyzers/analyzer_store.h"
#include "dv/app/analyzers/ingest.h"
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

  // Once the state is gone, results are counted and dropped.
  shared.reset();
  on_link_event(sink, {LinkEvent::Kind::Results, "", {result("C", "HGB")}});
  EXPECT_EQ((*status->lock())->received, 3u);
}

}  // namespace
}  // namespace dv::analyzers
