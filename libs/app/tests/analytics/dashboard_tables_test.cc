// The dashboard over the period's tables against the dashboard with the WITH
// prefix in every statement, on the generator's small preset: the same reply,
// byte for byte, for every filter and several spans, and no table left behind.
#include <gtest/gtest.h>

#include "dv/app/analytics/block_sql.h"
#include "dv/app/analytics/dashboard.h"
#include "dv/app/analytics/period_tables.h"
#include "dv/storage/database.h"
#include "dv/storage/snapshot.h"
#include "generator.h"
#include "results_hook.h"
#include "store_fixture.h"

namespace dv::analytics {
namespace {

using storage::testing::query_int;

std::string reply_text(const Dashboard& d) {
  json::Writer w;
  write_json(w, d);
  return w.take();
}

std::vector<std::string> texts(db::Connection& c, const std::string& sql) {
  auto st = c.prepare(sql).value();
  std::vector<std::string> out;
  while (st.step().value()) out.push_back(st.column_text(0));
  return out;
}

struct GeneratedDashboard : ::testing::Test {
  static inline std::unique_ptr<storage::testing::TempDir> dir;
  static inline datagen::Preset preset = datagen::small_preset();
  static inline ManualClock clock{0};

  static void SetUpTestSuite() {
    dir = std::make_unique<storage::testing::TempDir>();
    const auto key = storage::testing::test_key();
    ASSERT_TRUE(datagen::generate(dir->path / "corvane.db", key, preset, 3, clock, datagen::results_hooks(3)));
  }
  static void TearDownTestSuite() { dir.reset(); }

  storage::SnapshotReader reader;
  void SetUp() override { reader.set_database(dir->path / "corvane.db", storage::testing::test_key()); }

  static std::string lab_day(int index) {
    return local_date_of_ms(preset.first_day_ms + index * 86'400'000LL).to_string();
  }
};

TEST_F(GeneratedDashboard, TablesAnswerAsThePrefixDoesForEveryFilterAndSpan) {
  auto answered = reader.with_snapshot([&](db::Connection& c) -> Result<void, StoreError> {
    std::vector<AnalyticsQuery> queries;
    const int last = preset.days - 1;
    // The whole lab (nothing before it), and its last two days, whose
    // previous period holds the first day.
    const std::vector<std::pair<std::string, std::string>> spans = {{lab_day(0), lab_day(last)},
                                                                    {lab_day(last - 1), lab_day(last)}};
    std::vector<std::optional<std::string>> referrers = {std::nullopt, "self", "  self "};
    for (auto& id : texts(c, "SELECT id FROM referrers ORDER BY id")) referrers.push_back(id);
    std::vector<std::optional<std::string>> categories = {"__none", " __none "};
    for (auto& cat : texts(c, "SELECT DISTINCT category FROM tests ORDER BY 1")) categories.push_back(cat);
    const auto tests = texts(c, "SELECT test_id FROM order_tests GROUP BY test_id ORDER BY count(*) DESC, 1 LIMIT 4");
    EXPECT_GE(referrers.size(), 5u);
    EXPECT_GE(categories.size(), 4u);
    EXPECT_EQ(tests.size(), 4u);

    for (const auto& [from, to] : spans) {
      for (const auto& r : referrers) queries.push_back({from, to, r, std::nullopt, std::nullopt});
      for (const auto& cat : categories) queries.push_back({from, to, std::nullopt, cat, std::nullopt});
      for (const auto& t : tests) queries.push_back({from, to, std::nullopt, std::nullopt, t});
      // The three filters together: a doctor, a category and a test.
      queries.push_back({from, to, referrers[3], categories[2], tests[0]});
    }
    // Overdue orders are measured against the clock: the generator left it
    // at the lab's last day.
    for (const auto& q : queries) {
      const DashboardPeriods periods = check_analytics_query(q).value();
      const Dashboard by_prefix = DV_TRY(query_dashboard_by_prefix(c, periods, clock));
      const Dashboard by_tables = DV_TRY(query_dashboard(c, periods, clock));
      const std::string expected = reply_text(by_prefix);
      const std::string actual = reply_text(by_tables);
      EXPECT_EQ(actual, expected) << q.from_day << ".." << q.to_day << " referrer " << q.referrer.value_or("-")
                                  << " category " << q.category.value_or("-") << " test " << q.test_id.value_or("-");
      EXPECT_EQ(query_int(c, "SELECT count(*) FROM sqlite_temp_master"), 0);
    }
    // Not an empty comparison: the whole lab has orders, tests, money,
    // cancellations and refunds.
    const Dashboard all = DV_TRY(query_dashboard(c, check_analytics_query(queries[0]).value(), clock));
    EXPECT_GT(all.kpis.orders, 0);
    EXPECT_GT(all.kpis.tests, 0);
    EXPECT_GT(all.kpis.collected, 0);
    EXPECT_GT(all.quality.results, 0);
    EXPECT_FALSE(all.tests.empty());
    EXPECT_FALSE(all.doctors.empty());
    return {};
  });
  ASSERT_TRUE(answered) << display(answered.error());
}

// The period's audit entries are the same whether each order's are looked
// up or the whole log is read, for every span (the tables choose by size).
TEST_F(GeneratedDashboard, AuditEntriesAreTheSameByOrderAsByTheWholeLog) {
  auto answered = reader.with_snapshot([&](db::Connection& c) -> Result<void, StoreError> {
    const int last = preset.days - 1;
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, last}, {last - 1, last}, {last, last}}) {
      const DashboardPeriods periods = check_analytics_query({lab_day(from), lab_day(to), {}, {}, {}}).value();
      const auto tables = DV_TRY(PeriodTables::build(c, periods.current));
      std::vector<std::vector<std::string>> found;
      for (AuditRead read : {AuditRead::by_order, AuditRead::whole_log}) {
        auto st = DV_TRY(c.prepare("SELECT entity_id || ' ' || action || ' ' || seq FROM (" +
                                   std::string(audit_entries_select(read)) + ") ORDER BY 1"));
        std::vector<std::string> rows;
        while (DV_TRY(st.step())) rows.push_back(st.column_text(0));
        found.push_back(std::move(rows));
      }
      EXPECT_EQ(found[0], found[1]) << lab_day(from) << ".." << lab_day(to);
      if (from == 0) EXPECT_FALSE(found[0].empty());
    }
    return {};
  });
  ASSERT_TRUE(answered) << display(answered.error());
}

// Each order of the period finds its tests through the order's index: the
// index of order tests by test (kept for the order searches) would have the
// filter read every order test of that test once per order.
TEST_F(GeneratedDashboard, RowSetsReachOrderTestsByTheirOrder) {
  auto answered = reader.with_snapshot([&](db::Connection& c) -> Result<void, StoreError> {
    const auto& fo = row_set_definitions().front();
    auto plan = DV_TRY(c.prepare("EXPLAIN QUERY PLAN " + std::string(fo.select)));
    int steps = 0;
    while (DV_TRY(plan.step())) {
      const std::string step = plan.column_text(3);
      EXPECT_EQ(step.find("order_tests_test"), std::string::npos) << step;
      ++steps;
    }
    EXPECT_GT(steps, 0);
    return {};
  });
  ASSERT_TRUE(answered) << display(answered.error());
}

}  // namespace
}  // namespace dv::analytics
