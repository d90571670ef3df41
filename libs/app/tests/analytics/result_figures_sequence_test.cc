// The kept result figures through a long random sequence of every kind of
// result write the program makes, on the generator's small preset: sheets
// saved and submitted (values typed, cleared and skipped tests, overrides,
// the calculated values they bring), amendments, analyzer results accepted
// and rejected from the queue, tests cancelled and restored, results sent
// back. After every step the table equals a count of the results, and the
// start's check finds nothing to mend; once the table is spoilt, it finds
// those order tests and mends them.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "dv/app/analytics/figures_check.h"
#include "dv/app/analyzers/analyzer_queue.h"
#include "dv/app/analyzers/analyzer_store.h"
#include "dv/app/analyzers/ingest.h"
#include "dv/app/orders/order_detail.h"
#include "dv/app/orders/order_edits.h"
#include "dv/app/results/results_commands.h"
#include "dv/app/results/save_results.h"
#include "dv/storage/database.h"
#include "dv/storage/snapshot.h"
#include "generator.h"
#include "results_hook.h"
#include "services_fixture.h"

namespace dv::analytics {
namespace {

using app::testing::cheap_hash;
using app::testing::MemorySecrets;

// What the dashboard counts of the results, written out here on its own:
// one line per order test and person with anything to count.
constexpr std::string_view kCounted = R"(
  SELECT order_test_id || '|' || coalesce(entered_by, '') || '|' || sum(value <> '') || '|' ||
         sum(value <> '' AND flag IN ('low', 'high', 'abnormal')) || '|' ||
         sum(value <> '' AND flag IN ('critical_low', 'critical_high')) || '|' ||
         sum(value <> '' AND source = 'analyzer') || '|' || sum(entered_by IS NOT NULL AND source <> 'calc')
  FROM results WHERE deleted_at IS NULL
  GROUP BY order_test_id, coalesce(entered_by, '')
  HAVING sum(value <> '') > 0 OR sum(entered_by IS NOT NULL AND source <> 'calc') > 0
  ORDER BY order_test_id, coalesce(entered_by, ''))";
// Must give its columns, separators and order exactly as kCounted does, because the tests compare
// the two lists as plain strings. The table holds '' where a result has no person, so no coalesce
// is needed here.
constexpr std::string_view kKept = R"(
  SELECT order_test_id || '|' || entered_by || '|' || valued || '|' || abnormal || '|' || critical || '|' ||
         by_analyzer || '|' || entered
  FROM result_figures ORDER BY order_test_id, entered_by)";

// The log's lines without their time stamps.
std::vector<std::string> log_texts(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<std::string> out;
  // The first 20 characters are cut as the time stamp. A line of 20 characters or fewer is kept
  // whole, since it has no text after a stamp.
  for (std::string line; std::getline(in, line);) out.push_back(line.size() > 20 ? line.substr(20) : line);
  return out;
}

// The values index kStepNames and the test's done array, so a new step needs a name at the same
// position, a larger array and a weight.
enum class Step { save, submit, amend, analyzer, cancel, restore, send_back };
constexpr const char* kStepNames[] = {"save", "submit", "amend", "analyzer", "cancel", "restore", "send back"};

// Each test gets its own generated database, because the tests write to it. The members are
// destroyed in reverse order, so app and its connection go before the directory that holds the
// file.
struct ResultFiguresSequence : ::testing::Test {
  storage::testing::TempDir dir;
  ManualClock clock;
  std::unique_ptr<app::AppCore> app;
  std::string admin, tech;
  Uuid admin_id, analyzer;
  // A fixed seed repeats the same draws on each run with the same standard library. Adding or
  // removing a draw anywhere changes the whole sequence after it.
  std::mt19937 rnd{20240611};

  void SetUp() override {
    const auto key = storage::testing::test_key();
    ASSERT_TRUE(datagen::generate(dir.path / "corvane.db", key, datagen::small_preset(), 5, clock,
                                  datagen::results_hooks(5)));
    auto conn = storage::open_database(dir.path / "corvane.db", key).value();
    app = std::make_unique<app::AppCore>(dir.path, std::make_unique<MemorySecrets>(), std::move(conn), clock);
    app->snapshots.set_database(dir.path / "corvane.db", key);
    {
      auto g = lock();
      // The identity has to be set before the users are inserted, as both inserts are written
      // under it.
      app->identity = storage::WriterIdentity::of(storage::ensure_device_identity(g).value());
      auto tx = storage::Transaction::begin(g).value();
      // The id is kept beside the token made later: most commands here take a token, but accepting
      // and rejecting queued results take a writer identity with the user's id.
      admin_id = auth::insert_user(g, app->identity,
                                   {"boss", "Boss", auth::Role::admin, {}, cheap_hash("password1"), false, "", "", false})
                     .value();
      auth::insert_user(g, app->identity,
                        {"tech", "Tech", auth::Role::technician, {}, cheap_hash("password1"), false, "", "", false})
          .value();
      tx.commit().value();
    }
    {
      // Submitted sheets wait for verification, so that some can be sent back.
      auto g = lock();
      // json('true') stores a JSON boolean; a plain 'true' would be stored as a string.
      ASSERT_TRUE(g.conn().exec("UPDATE meta SET value = json_set(value, '$.require_verification', json('true')) "
                                "WHERE key = 'settings'"));
    }
    admin = auth::login(*app, "boss", "password1").value().token;
    tech = auth::login(*app, "tech", "password1").value().token;
    // The profile has no code map, so queued results find their parameter by its name, which is
    // what the analyzer step sends as the code.
    analyzer = analyzers::run_save_analyzer(
                   app->db, app->identity, std::nullopt,
                   {"Analyzer", "{}", R"({"kind":"tcp_listen","bind":"127.0.0.1","port":0,"allowed_peers":[]})", true})
                   .value();
  }

  // Keep the guard in a small block, as the callers here do, so that the lock is free again before
  // rows() or a service call asks for it.
  storage::DatabaseGuard lock() { return storage::lock_database(app->db).value(); }
  // Returns the first column of each row in the query's order, so a query whose result is compared
  // or drawn from needs its own ORDER BY.
  std::vector<std::string> rows(std::string_view sql) {
    auto g = lock();
    auto st = g.conn().prepare(sql).value();
    std::vector<std::string> out;
    while (st.step().value()) out.push_back(st.column_text(0));
    return out;
  }
  // Gives 0 to n - 1. n must be at least 1: with 0 the subtraction wraps round to the largest
  // size_t and the index would be out of range.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rnd); }
  bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // The list must not be empty, which callers check first. The reference points into the list
    // and is good only as long as the list is.
    return v[below(v.size())];
  }

  // Loads a random order in one of the given statuses, or nullopt if there is none. The condition
  // in also is appended as it stands, so it must start with a space and AND, and may use the alias
  // o.
  std::optional<orders::OrderDetail> order_in(std::initializer_list<std::string_view> statuses,
                                              std::string_view also = "") {
    std::string in;
    for (auto s : statuses) in += (in.empty() ? "'" : ", '") + std::string(s) + "'";
    const auto ids = rows("SELECT id FROM orders o WHERE status IN (" + in + ")" + std::string(also) + " ORDER BY id");
    if (ids.empty()) return std::nullopt;
    // The detail is read afresh for every step, so the version a command sends is the one the
    // previous step left.
    return orders::load_order_detail(*app, Uuid::parse(pick(ids)).value()).value();
  }

  // A value its kind takes: numbers across every band, a choice's option,
  // a word; now and then nothing (the row cleared).
  std::string value_for(const results::ResultRow& r) {
    if (chance(12)) return "";
    if (const auto* choice = std::get_if<catalog::ChoiceKind>(&r.result_kind)) {
      // A choice without options falls through to the numbers below.
      if (!choice->options.empty()) return pick(choice->options);
    }
    if (std::holds_alternative<catalog::TextKind>(r.result_kind)) return chance(50) ? "Seen" : "Not seen";
    // The spread also straddles the override that sheet() sets with 2.0 and 8.0: 1 lies below
    // both, 4.5 between them and 9 above.
    static const std::vector<std::string> numbers = {"0.2", "1", "4.5", "9", "12", "15.5", "20", "45", "150", "999"};
    return pick(numbers);
  }

  // A sheet of some typed rows, skipped tests and overrides; a complete one
  // gives every typed row of the tests it does not skip a value.
  results::SaveResults sheet(const orders::OrderDetail& d, bool complete = false) {
    results::SaveResults s;
    s.order_id = d.order.id;
    s.version = d.order.version;
    s.technician_note = d.order.technician_note;
    for (const auto& t : d.tests) {
      // One test in ten has its skipped state turned round, either way. Only those go into the
      // sheet's tests; the others keep their state by not being mentioned.
      const bool skip = chance(10) ? !t.test.skipped : t.test.skipped;
      if (skip != t.test.skipped) s.tests.push_back({t.test.id, skip, std::string("No sample left"), t.test.comment});
      for (const auto& r : t.results) {
        // Calculated rows are not typed. A complete sheet goes by the new skip state, so a test
        // unskipped just above gets values too; otherwise about 60 in 100 rows are typed, whether
        // their test is skipped or not.
        if (r.formula || !(complete ? !skip : chance(60))) continue;
        // A drawn value may be empty, which clears the row; a complete sheet draws again until it
        // has one.
        std::string value = value_for(r);
        while (complete && value.empty()) value = value_for(r);
        s.entries.push_back({r.id, value});
        if (chance(10)) s.overrides.push_back({r.id, std::nullopt, results::RefOverride{2.0, 8.0, std::nullopt}});
      }
    }
    return s;
  }

  // Tells whether a write went through. False covers both a step with no fitting order and one the
  // service refused; neither fails the test by itself, as the tables are compared after either.
  bool run(Step step) {
    switch (step) {
      case Step::save:
      case Step::submit: {
        auto d = order_in({"queue", "testing"});
        if (!d) return false;
        auto s = sheet(*d, step == Step::submit);
        s.submit = step == Step::submit;
        // Two users take turns at random, since the figures are kept per order test and person.
        return results::save_results(*app, chance(50) ? admin : tech, s).has_value();
      }
      case Step::amend: {
        auto d = order_in({"completed"});
        if (!d) return false;
        auto s = sheet(*d);
        s.amendment_reason = "Re-run on request of the referring doctor";
        return results::save_results(*app, admin, s).has_value();
      }
      case Step::analyzer: {
        // Completed orders are included on purpose of variety: their values can be queued but are
        // refused on acceptance, which must leave the figures alone too.
        auto d = order_in({"queue", "testing", "awaiting_verification", "completed"});
        if (!d || d->samples.empty()) return false;
        std::vector<analyzers::InstrumentResult> batch;
        for (const auto& t : d->tests) {
          for (const auto& r : t.results) {
            if (!r.formula && chance(50)) batch.push_back({pick(d->samples).sample_no, r.name, value_for(r), "u", "N", {}});
          }
        }
        // This only fills the queue. The results change when a queued row is accepted below.
        if (!analyzers::ingest_results(app->db, app->identity, analyzer, batch)) return false;
        std::vector<analyzers::QueuedKey> accept, reject;
        // The list may also hold rows from earlier steps whose acceptance was refused, so one step
        // can touch several orders.
        const auto queue = analyzers::list_queue(app->db, false).value();
        for (const auto& q : queue) (chance(70) ? accept : reject).push_back({q.id, q.version});
        const auto user = storage::WriterIdentity::of({app->identity.org_id, app->identity.branch_id, app->identity.device_id},
                                                      admin_id);
        bool any = false;
        // One at a time: a row whose order has moved on is refused alone.
        for (const auto& k : accept) any |= analyzers::run_accept_queued(app->db, user, {k}, clock.now_ms()).has_value();
        if (!reject.empty()) any |= analyzers::run_reject_queued(app->db, user, reject, clock.now_ms()).has_value();
        return any;
      }
      case Step::cancel: {
        auto d = order_in({"queue", "testing"});
        // With at least two tests listed, cancelling one leaves the order another.
        if (!d || d->tests.size() < 2) return false;
        return orders::cancel_test(*app, admin, d->order.id, d->order.version, pick(d->tests).test.id,
                                   "Ordered in error by the desk")
            .has_value();
      }
      case Step::restore: {
        // Narrows the draw to orders that have a cancelled test, so that the step does not spend
        // its turns on orders with nothing to restore.
        auto d = order_in({"queue", "testing"}, " AND EXISTS (SELECT 1 FROM order_tests ot WHERE ot.order_id = o.id "
                                                "AND ot.cancelled_at IS NOT NULL)");
        if (!d || d->cancelled_tests.empty()) return false;
        return orders::restore_test(*app, admin, d->order.id, d->order.version, pick(d->cancelled_tests).test.id)
            .has_value();
      }
      case Step::send_back: {
        auto d = order_in({"awaiting_verification"});
        if (!d) return false;
        const auto actor = auth::require_permission(*app, admin, auth::Permission::results_approve).value();
        return results::send_back(*app, actor, d->order.id, d->order.version, "Repeat the sample please").has_value();
      }
    }
    return false;
  }
};

TEST_F(ResultFiguresSequence, EveryKindOfResultWriteKeepsThemAsTheResultsCountThem) {
  // The generator's own figures must agree before the first step, and must not be empty, or the
  // comparisons could hold between two empty lists.
  ASSERT_EQ(rows(kKept), rows(kCounted));
  ASSERT_FALSE(rows(kKept).empty());
  std::array<int, 7> done{};
  // The weights add up to 100, matching the roll of 0 to 99. A roll of 50 passes save (50 - 30 =
  // 20) and submit (20 - 15 = 5), and 5 is below 10, so it is an amendment.
  const std::vector<std::pair<Step, int>> weights = {{Step::save, 30}, {Step::submit, 15}, {Step::amend, 10},
                                                     {Step::analyzer, 20}, {Step::cancel, 8}, {Step::restore, 8},
                                                     {Step::send_back, 9}};
  for (int i = 0; i < 400; ++i) {
    int roll = static_cast<int>(below(100));
    Step step = Step::save;
    for (const auto& [s, w] : weights) {
      if (roll < w) {
        step = s;
        break;
      }
      roll -= w;
    }
    clock.advance(1'000);
    if (run(step)) ++done[static_cast<std::size_t>(step)];
    // Compared after refused steps as well. The assertion ends the test at the first difference,
    // so the message names the step that caused it.
    ASSERT_EQ(rows(kKept), rows(kCounted)) << "after step " << i << " (" << kStepNames[static_cast<int>(step)] << ")";
  }
  // Each kind of step must have gone through at least four times; otherwise the sequence would
  // prove little about it.
  for (std::size_t s = 0; s < done.size(); ++s) EXPECT_GT(done[s], 3) << kStepNames[s];

  // The start's check agrees, and finds every order test spoilt afterwards.
  auto read = storage::open_database_read_only(dir.path / "corvane.db", storage::testing::test_key()).value();
  auto check = find_differing_result_figures(read).value();
  EXPECT_TRUE(check.differing.empty());
  EXPECT_GT(check.order_tests, 0);
  const auto some = rows("SELECT DISTINCT order_test_id FROM result_figures ORDER BY 1 LIMIT 3");
  ASSERT_EQ(some.size(), 3u);
  {
    auto g = lock();
    // Four kinds of damage: a wrong number, missing rows, a row for a person with no results, and
    // a row for an order test that does not exist.
    ASSERT_TRUE(g.conn().exec("UPDATE result_figures SET valued = valued + 1 WHERE order_test_id = '" + some[0] + "'"));
    ASSERT_TRUE(g.conn().exec("DELETE FROM result_figures WHERE order_test_id = '" + some[1] + "'"));
    ASSERT_TRUE(g.conn().exec("INSERT INTO result_figures VALUES ('" + some[2] + "', 'nobody', 0, 0, 0, 0, 1)"));
    ASSERT_TRUE(g.conn().exec("INSERT INTO result_figures VALUES ('no-such-test', '', 1, 0, 0, 0, 0)"));
  }
  check = find_differing_result_figures(read).value();
  std::vector<std::string> spoilt = {some[0], some[1], some[2], "no-such-test"};
  // The ids are expected in byte order, so the list is sorted instead of assuming where the
  // invented one falls.
  std::ranges::sort(spoilt);
  EXPECT_EQ(check.differing, spoilt);
  ASSERT_TRUE(mend_result_figures(app->db, check.differing));
  // Comparing the whole table also shows that the two invented rows are gone, as the count has no
  // line for them.
  EXPECT_EQ(rows(kKept), rows(kCounted));
  EXPECT_TRUE(find_differing_result_figures(read).value().differing.empty());
}

// The start's check logs what it found and mends it; a lab whose figures
// agree gets one line with the count.
TEST_F(ResultFiguresSequence, TheStartsCheckLogsAndMends) {
  const auto log = dir.path / "logs" / "teskora.log";
  // The deleter does nothing because the fixture's unique_ptr owns the state; this pointer must
  // not be used after app is gone.
  std::shared_ptr<app::AppCore> shared(app.get(), [](app::AppCore*) {});
  auto read = storage::open_database_read_only(dir.path / "corvane.db", storage::testing::test_key()).value();
  check_result_figures(std::stop_token{}, read, shared, log);
  auto lines = log_texts(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("result figures of ") && lines[0].find(" order tests agree with their results (") !=
                                                              std::string::npos)
      << lines[0];

  const auto first = rows("SELECT min(order_test_id) FROM result_figures");
  {
    auto g = lock();
    ASSERT_TRUE(g.conn().exec("DELETE FROM result_figures WHERE order_test_id = '" + first[0] + "'"));
  }
  check_result_figures(std::stop_token{}, read, shared, log);
  lines = log_texts(log);
  // The log is appended to: one line from the first run and two from this one, the finding and the
  // mending.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "result figures of 1 order tests differed from their results (the first " + first[0] +
                          "); counting them again");
  EXPECT_TRUE(lines[2].starts_with("result figures counted again (")) << lines[2];
  EXPECT_EQ(rows(kKept), rows(kCounted));
}

}  // namespace
}  // namespace dv::analytics
