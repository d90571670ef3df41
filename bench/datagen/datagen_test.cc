// The small preset: what later tests and benchmarks build on.
#include <gtest/gtest.h>

#include <fstream>

#include "dv/storage/database.h"
#include "dv/testing/temp_dir.h"
#include "generator.h"
#include "results_hook.h"

namespace dv::datagen {
namespace {

std::array<std::uint8_t, 32> key_of(std::uint8_t seed) {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + i);
  return k;
}

struct Generated {
  test_support::TempDir dir;
  ManualClock clock;
  Summary summary;

  explicit Generated(std::uint64_t seed) {
    auto s = generate(dir.path / "corvane.db", key_of(3), small_preset(), seed, clock, results_hooks(seed));
    EXPECT_TRUE(s) << (s ? "" : display(s.error()));
    if (s) summary = *s;
  }

  std::int64_t count(const std::string& sql) {
    auto conn = storage::open_database(dir.path / "corvane.db", key_of(3)).value();
    auto st = conn.prepare(sql).value();
    st.step().value();
    return st.column_int(0);
  }
};

TEST(SmallPreset, SameSeedSameDigestAndTheShapeOfALabsDays) {
  Generated a(42);
  Generated b(42);
  Generated c(43);
  ASSERT_FALSE(a.summary.digest.empty());
  EXPECT_EQ(a.summary.digest, b.summary.digest);
  // What seed 42 has always made: a faster generator must write the same lab.
  EXPECT_EQ(a.summary.digest, "723cec6ef3e05d180e5ce81118469675ddc99461f9ed9e15ae3b07f6d46f80d6");
  EXPECT_NE(a.summary.digest, c.summary.digest);

  EXPECT_GE(a.summary.orders, 3 * 16);
  EXPECT_LE(a.summary.orders, 3 * 24);
  EXPECT_EQ(a.count("SELECT count(*) FROM orders"), a.summary.orders);
  EXPECT_EQ(a.count("SELECT count(*) FROM invoices"), a.summary.orders);
  EXPECT_GT(a.summary.order_tests, a.summary.orders * 2);
  EXPECT_EQ(a.summary.results, a.summary.order_tests * 3);
  EXPECT_LE(a.summary.patients, 50);
  // Today's orders are still in the lab; earlier days' are finished.
  EXPECT_EQ(a.count("SELECT count(*) FROM orders WHERE status IN ('queue', 'testing') AND ordered_at < " +
                    std::to_string(small_preset().first_day_ms + 2 * 86'400'000LL)),
            0);
  EXPECT_GT(a.count("SELECT count(*) FROM orders WHERE status IN ('queue', 'testing')"), 0);
  EXPECT_GT(a.count("SELECT count(*) FROM orders WHERE delivered_at IS NOT NULL"), 0);
  // Every invoice's balance reads back as the detail computes it: nothing
  // refunded beyond what was paid.
  EXPECT_EQ(a.count("SELECT count(*) FROM invoices i WHERE "
                    "(SELECT IFNULL(sum(amount), 0) FROM payments WHERE invoice_id = i.id AND kind = 'refund') > "
                    "(SELECT IFNULL(sum(amount), 0) FROM payments WHERE invoice_id = i.id AND kind = 'payment')"),
            0);

  // The results work: every live row of a completed order holds a value,
  // each completed order has its first version (amended ones a second,
  // with the reason), and the pathologist verified some.
  EXPECT_EQ(a.count("SELECT count(*) FROM results r JOIN orders o ON o.id = r.order_id "
                    "JOIN order_tests ot ON ot.id = r.order_test_id "
                    "WHERE o.status = 'completed' AND ot.cancelled_at IS NULL AND r.value = ''"),
            0);
  EXPECT_GT(a.count("SELECT count(*) FROM results WHERE flag <> 'none'"), 0);
  EXPECT_GT(a.count("SELECT count(*) FROM results WHERE source = 'calc' AND value <> ''"), 0);
  EXPECT_EQ(a.count("SELECT count(*) FROM orders o WHERE status = 'completed' AND NOT EXISTS "
                    "(SELECT 1 FROM report_versions v WHERE v.order_id = o.id AND v.report_no = 1)"),
            0);
  EXPECT_EQ(a.count("SELECT count(*) FROM orders WHERE status = 'completed' AND report_version = 0"), 0);
  EXPECT_EQ(a.count("SELECT count(*) FROM report_versions WHERE report_no > 1 AND reason IS NULL"), 0);
  EXPECT_GT(a.count("SELECT count(*) FROM orders WHERE verified_by IS NOT NULL"), 0);
  EXPECT_EQ(a.count("SELECT count(*) FROM meta WHERE key LIKE 'amend:%'"), 0);
  // Tubes of finished orders were collected; each step left its entry.
  EXPECT_EQ(a.count("SELECT count(*) FROM samples s JOIN orders o ON o.id = s.order_id "
                    "WHERE o.status = 'completed' AND s.status <> 'collected'"),
            0);
  for (const char* action : {"orders.create", "orders.start_testing", "samples.collect", "results.submit",
                             "reports.issue", "orders.delivered"}) {
    EXPECT_GT(a.count(std::string("SELECT count(*) FROM audit_log WHERE action = '") + action + "'"), 0) << action;
  }
}

// plain.db is written without journal or syncs: it must still be the whole
// lab, readable without a key.
TEST(PlainCopy, IsTheSameLabWithoutTheKey) {
  Generated a(42);
  const auto plain = a.dir.path / "plain.db";
  {
    storage::Database db(storage::open_database(a.dir.path / "corvane.db", key_of(3)).value(), a.clock);
    auto g = storage::lock_database(db).value();
    ASSERT_TRUE(write_plain_copy(g, plain));
  }
  EXPECT_FALSE(std::filesystem::exists(a.dir.path / "plain.db-journal"));
  std::ifstream head(plain, std::ios::binary);
  std::string magic(15, '\0');
  head.read(magic.data(), 15);
  EXPECT_EQ(magic, "SQLite format 3");
  storage::Database copy(db::Connection::open(plain.string()).value(), a.clock);
  auto g = storage::lock_database(copy).value();
  const auto digest = business_digest(g);
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, a.summary.digest);
}

}  // namespace
}  // namespace dv::datagen
