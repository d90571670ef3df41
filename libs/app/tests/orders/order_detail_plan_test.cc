// The order detail's reads, as the connection runs them: every table of an
// order is reached through an index, the catalogue parameters are read once,
// together, and report snapshots are never read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "orders_fixture.h"

namespace dv::orders::testing {
namespace {

int record_statement(unsigned, void* context, void* statement, void*) {
  if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
    static_cast<std::vector<std::string>*>(context)->push_back(sql);
    sqlite3_free(sql);
  }
  return 0;
}

struct DetailPlans : ::testing::Test, OrdersState {
  std::vector<std::string> traced;

  std::vector<std::string> plan_of(storage::DatabaseGuard& g, const std::string& sql) {
    auto st = g.conn().prepare("EXPLAIN QUERY PLAN " + sql).value();
    std::vector<std::string> steps;
    while (st.step().value()) steps.push_back(st.column_text(3));
    return steps;
  }
};

TEST_F(DetailPlans, IndexedReadsEachParameterOnceAndNoSnapshots) {
  auto booked = book(order_of({test_item(glucose), package_item(lipid_panel)}));
  ASSERT_TRUE(booked) << booked.error().message;
  {
    auto g = lock();
    sqlite3_trace_v2(g.conn().handle(), SQLITE_TRACE_STMT, record_statement, &traced);
  }
  ASSERT_TRUE(load_order_detail(*app, booked->order.id));
  auto g = lock();
  sqlite3_trace_v2(g.conn().handle(), 0, nullptr, nullptr);
  ASSERT_FALSE(traced.empty());

  // Small lists read whole by design: the users' names and the referrers.
  const std::set<std::string> whole_reads = {"SCAN users", "SCAN referrers"};
  std::size_t parameter_reads = 0;
  for (const auto& sql : traced) {
    EXPECT_EQ(sql.find("snapshot"), std::string::npos) << sql;
    if (sql.find("FROM test_parameters p WHERE p.id") != std::string::npos) ++parameter_reads;
    for (const auto& step : plan_of(g, sql)) {
      if (step.starts_with("SCAN") && !whole_reads.contains(step)) ADD_FAILURE() << step << "\n  in " << sql;
    }
  }
  // The order's parameters, however many, in one read.
  EXPECT_EQ(parameter_reads, 1u);
}

}  // namespace
}  // namespace dv::orders::testing
