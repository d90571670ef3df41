// The result figures kept by the triggers on results: every kind of write
// leaves them as a count of the live rows gives, the migration fills them
// for results written before it, and a recount mends one order test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dv/storage/result_figures.h"
#include "dv/storage/transaction.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;

// What the dashboard's statements count, written out here on their own:
// "order test|person|valued|abnormal|critical|by analyzer|entered" for every
// order test and person with anything to count.
constexpr std::string_view kCounted = R"(
  SELECT order_test_id || '|' || coalesce(entered_by, '') || '|' || sum(value <> '') || '|' ||
         sum(value <> '' AND flag IN ('low', 'high', 'abnormal')) || '|' ||
         sum(value <> '' AND flag IN ('critical_low', 'critical_high')) || '|' ||
         sum(value <> '' AND source = 'analyzer') || '|' || sum(entered_by IS NOT NULL AND source <> 'calc')
  FROM results WHERE deleted_at IS NULL
  GROUP BY order_test_id, coalesce(entered_by, '')
  HAVING sum(value <> '') > 0 OR sum(entered_by IS NOT NULL AND source <> 'calc') > 0
  ORDER BY order_test_id, coalesce(entered_by, ''))";

// Builds the same text as the count above, in the same order, so the two lists can be compared
// directly. A value entered by no one is kept under an empty entered_by, which the count matches
// with its coalesce.
constexpr std::string_view kKept = R"(
  SELECT order_test_id || '|' || entered_by || '|' || valued || '|' || abnormal || '|' || critical || '|' ||
         by_analyzer || '|' || entered
  FROM result_figures ORDER BY order_test_id, entered_by)";

std::vector<std::string> rows(db::Connection& c, std::string_view sql) {
  auto st = c.prepare(sql).value();
  std::vector<std::string> out;
  while (st.step().value()) out.push_back(st.column_text(0));
  return out;
}

// A results row with only what the figures read; the order's and the
// parameter's rows are left out (foreign keys off).
void insert_result(db::Connection& c, const std::string& id, const std::string& order_test, const std::string& value,
                   const std::string& flag, const std::string& source, const std::string& by) {
  // The order's id comes from the first letter of the order test: both "A" and "A12" belong to
  // "order-A". An empty person is stored as NULL, since the figures treat a row as entered when
  // entered_by is not NULL.
  auto st = c.prepare("INSERT INTO results (id, org_id, branch_id, device_id, created_at, updated_at, order_id, "
                      "order_test_id, parameter_id, position, value, flag, source, entered_by) "
                      "VALUES (?1, 'o', 'b', 'd', 0, 0, 'order-' || substr(?2, 1, 1), ?2, 'p', 1, ?3, ?4, ?5, "
                      "nullif(?6, ''))")
                .value();
  // Bound in the order ?1 to ?6; ?2 is used twice in the statement but bound once.
  st.bind_all(id, order_test, value, flag, source, by).value();
  st.run().value();
}

// The members depend on each other in this order: the guard locks the database m, and c refers to
// the guard's connection. The lock is held for the whole test.
struct ResultFigures : ::testing::Test {
  MigratedDb m;
  DatabaseGuard g = m.lock();
  db::Connection& c = g.conn();
  void SetUp() override { ASSERT_TRUE(c.exec("PRAGMA foreign_keys = OFF")); }
};

TEST_F(ResultFigures, EveryWriteLeavesWhatACountOfTheLiveRowsGives) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;  // after the rows r1 (A, booked empty) and r2 (A, "5" normal by u1)
    std::vector<std::string> kept;
  };
  // Figures read order test, person, valued, abnormal, critical, by analyzer, entered. When '9'
  // flagged high is typed into r1 by u1, r2 already counts 1 valued and 1 entered, so the line
  // becomes A|u1|2|1|0|0|2. A critical flag does not count as abnormal too. A calculated value is
  // never counted as entered, so clearing one takes its line away, while a cleared manual value
  // keeps its line through the entered count.
  const std::vector<Case> cases = {
      {"as booked and entered", {}, {"A|u1|1|0|0|0|1"}},
      {"a value typed into the empty row",
       {"UPDATE results SET value = '9', flag = 'high', entered_by = 'u1' WHERE id = 'r1'"},
       {"A|u1|2|1|0|0|2"}},
      {"a critical value from an analyzer",
       {"UPDATE results SET value = '1', flag = 'critical_low', source = 'analyzer', entered_by = 'u2' WHERE id = 'r1'"},
       {"A|u1|1|0|0|0|1", "A|u2|1|0|1|1|1"}},
      {"a calculated value of no one", {"UPDATE results SET value = '3', flag = 'abnormal', source = 'calc' WHERE id = 'r1'"},
       {"A||1|1|0|0|0", "A|u1|1|0|0|0|1"}},
      {"a calculated value saved by a person",
       {"UPDATE results SET value = '3', source = 'calc', entered_by = 'u2' WHERE id = 'r1'"},
       {"A|u1|1|0|0|0|1", "A|u2|1|0|0|0|0"}},
      {"a value cleared still counts as entered", {"UPDATE results SET value = '' WHERE id = 'r2'"}, {"A|u1|0|0|0|0|1"}},
      {"a calculated value cleared is gone",
       {"UPDATE results SET source = 'calc' WHERE id = 'r2'", "UPDATE results SET value = '' WHERE id = 'r2'"},
       {}},
      {"the override's flag alone", {"UPDATE results SET flag = 'critical_high' WHERE id = 'r2'"}, {"A|u1|1|0|1|0|1"}},
      {"soft-deleted", {"UPDATE results SET deleted_at = 1 WHERE id = 'r2'"}, {}},
      {"live again", {"UPDATE results SET deleted_at = 1 WHERE id = 'r2'", "UPDATE results SET deleted_at = NULL WHERE id = 'r2'"},
       {"A|u1|1|0|0|0|1"}},
      {"entered by another person", {"UPDATE results SET entered_by = 'u2' WHERE id = 'r2'"}, {"A|u2|1|0|0|0|1"}},
      {"moved to another order test", {"UPDATE results SET order_test_id = 'B' WHERE id = 'r2'"}, {"B|u1|1|0|0|0|1"}},
      {"deleted outright", {"DELETE FROM results WHERE id = 'r2'"}, {}},
      {"one of two rows of a person deleted",
       {"UPDATE results SET value = '7', entered_by = 'u1' WHERE id = 'r1'", "DELETE FROM results WHERE id = 'r1'"},
       {"A|u1|1|0|0|0|1"}},
      {"a column the figures do not read", {"UPDATE results SET unit = 'g/dL', range_text = '1 - 2' WHERE id = 'r2'"},
       {"A|u1|1|0|0|0|1"}},
      {"a row inserted deleted", {"INSERT INTO results (id, org_id, branch_id, device_id, created_at, updated_at, "
                                  "order_id, order_test_id, parameter_id, position, value, entered_by, deleted_at) "
                                  "VALUES ('r3', 'o', 'b', 'd', 0, 0, 'order-A', 'A', 'p', 3, '1', 'u1', 5)"},
       {"A|u1|1|0|0|0|1"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Rolled back at the end of the turn, so the next case can insert r1 and r2 under the same ids
    // and starts from empty figures.
    auto tx = Transaction::begin(c).value();
    insert_result(c, "r1", "A", "", "none", "manual", "");
    insert_result(c, "r2", "A", "5", "normal", "manual", "u1");
    for (const auto& w : k.writes) ASSERT_TRUE(c.exec(w)) << w;
    EXPECT_EQ(rows(c, kKept), k.kept);
    // The line above checks the triggers against figures worked out by hand; this one checks them
    // against a count of the rows. Together they also catch a mistake in the count itself.
    EXPECT_EQ(rows(c, kKept), rows(c, kCounted));
    tx.rollback();
  }
}

TEST_F(ResultFigures, ARecountMendsWhatIsKeptOfOneOrderTest) {
  insert_result(c, "r1", "A", "5", "low", "manual", "u1");
  insert_result(c, "r2", "A", "", "none", "manual", "");
  insert_result(c, "r3", "B", "8", "normal", "analyzer", "u2");
  const auto counted = rows(c, kCounted);
  // Three kinds of damage follow: a wrong number for A, a missing line for B, and a line for C,
  // which has no results at all.
  ASSERT_TRUE(c.exec("UPDATE result_figures SET valued = 9 WHERE order_test_id = 'A'"));
  ASSERT_TRUE(c.exec("DELETE FROM result_figures WHERE order_test_id = 'B'"));
  ASSERT_TRUE(c.exec("INSERT INTO result_figures VALUES ('C', '', 1, 1, 0, 0, 0)"));
  // Makes sure that the damage shows, as the final comparison would otherwise pass without any
  // recount.
  ASSERT_NE(rows(c, kKept), counted);
  // The recount finds an order test's rows through its order.
  ASSERT_TRUE(c.exec("INSERT INTO order_tests (id, org_id, branch_id, device_id, created_at, updated_at, order_id, "
                     "line_id, test_id, position) VALUES ('A', 'o', 'b', 'd', 0, 0, 'order-A', 'l', 't', 1), "
                     "('B', 'o', 'b', 'd', 0, 0, 'order-B', 'l', 't', 2)"));
  // C has neither results nor an order test row; its recount has to remove the stray line rather
  // than leave it or set it to zeros.
  for (const char* id : {"A", "B", "C"}) ASSERT_TRUE(recount_result_figures(c, id));
  EXPECT_EQ(rows(c, kKept), counted);
}

TEST(ResultFiguresMigration, FillsTheFiguresOfTheResultsWrittenBeforeIt) {
  TempDir dir;
  const fs::path file = dir.path / "corvane.db";
  const auto key = test_key();
  auto conn = open_database(file, key).value();
  const auto all = built_in_migrations();
  // Found by name, so the test does not depend on the migration's number. The distance from the
  // start is the count of migrations before it: taking that many stops just short of it, and one
  // more includes it.
  const auto at = std::ranges::find(all, std::string_view("result_figures"), &Migration::name);
  ASSERT_NE(at, all.end());
  ASSERT_TRUE(run_migration_list(conn, dir.path, file, key, all.first(static_cast<std::size_t>(at - all.begin()))));
  ASSERT_TRUE(conn.exec("PRAGMA foreign_keys = OFF"));
  // Enough rows for every tenth of the fill, in every state the figures tell apart.
  const char* flags[] = {"normal", "high", "critical_high", "none", "abnormal"};
  const char* sources[] = {"manual", "analyzer", "calc", "external"};
  // The cycles have different lengths so that the states mix. Row 8 goes to order test B8 with
  // value "8", flag "none", source "manual" and person u0. Order tests repeat after 7 * 23 = 161
  // rows, so some have one row and others two.
  for (int i = 0; i < 300; ++i) {
    const std::string ot = std::string(1, static_cast<char>('A' + i % 7)) + std::to_string(i % 23);
    insert_result(conn, "r" + std::to_string(i), ot, i % 5 == 0 ? "" : std::to_string(i), flags[i % 5],
                  sources[i % 4], i % 3 == 0 ? "" : "u" + std::to_string(i % 2));
  }
  // Deleted rows spread across the other cycles, which the fill has to pass over as the triggers
  // do.
  ASSERT_TRUE(conn.exec("UPDATE results SET deleted_at = 1 WHERE rowid % 11 = 0"));
  const auto counted = rows(conn, kCounted);
  // Keeps the comparison meaningful: should the generated rows change, a nearly empty list could
  // match by accident.
  ASSERT_GT(counted.size(), 100u);

  std::vector<std::string> lines;
  // Up to this migration only: the ones after it write lines of their own.
  ASSERT_TRUE(run_migration_list(conn, dir.path, file, key, all.first(static_cast<std::size_t>(at - all.begin()) + 1),
                                 system_clock(), [&](const std::string& line) { lines.push_back(line); }));
  // No result was written after the figures' table came into being, so these lines can only come
  // from the migration's own fill.
  EXPECT_EQ(rows(conn, kKept), counted);
  // The safety copy, ten progress lines and the migration's own, each timed.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_TRUE(lines.front().starts_with("schema: safety copy of v")) << lines.front();
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(lines[i], "result figures: " + std::to_string(i * 10) + " % of the results counted");
  }
  // Only the beginning is compared, since the time taken follows it and differs from run to run.
  EXPECT_TRUE(lines.back().starts_with("schema: v" + std::to_string(at->version) + " result_figures applied in "))
      << lines.back();
}

}  // namespace
}  // namespace dv::storage
