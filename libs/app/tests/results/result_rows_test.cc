// The rows of an order's results read back by column name: a stored value
// that cannot be read fails the read with its column's place in the shared
// select list and the reason, as the order page and the analyzer queue show it.
#include <gtest/gtest.h>

#include "dv/app/order_records/result_rows.h"
#include "results_fixture.h"

namespace dv::results::testing {
namespace {

struct ResultRows : ::testing::Test, ResultsState {};

TEST_F(ResultRows, UnreadableStoredValuesNameTheirColumn) {
  const auto d = book({"LIPID"});
  const ResultRow& first = row(d, "Total Cholesterol");
  {
    auto g = lock();
    auto rows = load_order_results(g, d.order.id);
    ASSERT_TRUE(rows) << display(rows.error());
    std::size_t shown = 0;
    for (const auto& t : d.tests) shown += t.results.size();
    ASSERT_EQ(rows->size(), shown);
    EXPECT_EQ(rows->front().id, first.id);
    EXPECT_EQ(rows->front().name, "Total Cholesterol");
    EXPECT_EQ(rows->front().ref_override, std::nullopt);
  }
  struct Case {
    std::string set;
    std::string message;
  };
  const std::string kind_reason = catalog::parse_result_kind("bogus").error().display();
  const std::string flag_reason = parse_flag("weird").error();
  for (const Case& c : {
           Case{"UPDATE results SET flag = 'weird' WHERE id = '" + first.id.to_string() + "'",
                "database: Conversion error from type Text at index: 13, " + flag_reason},
           Case{"UPDATE test_parameters SET result_kind = 'bogus' WHERE id = '" + first.parameter_id.to_string() + "'",
                "database: Conversion error from type Text at index: 7, " + kind_reason},
           Case{"UPDATE results SET entered_by = 'nobody' WHERE id = '" + first.id.to_string() + "'",
                "database: Conversion error from type Text at index: 18, invalid id"},
       }) {
    auto g = lock();
    ASSERT_TRUE(g.conn().exec("SAVEPOINT s; " + c.set));
    auto rows = load_order_results(g, d.order.id);
    ASSERT_FALSE(rows) << c.set;
    EXPECT_EQ(display(rows.error()), c.message) << c.set;
    ASSERT_TRUE(g.conn().exec("ROLLBACK TO s; RELEASE s"));
  }
}

}  // namespace
}  // namespace dv::results::testing
