// The small preset: what later tests and benchmarks build on.
#include <gtest/gtest.h>

#include "dv/storage/database.h"
#include "dv/testing/temp_dir.h"
#include "generator.h"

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
    auto s = generate(dir.path / "corvane.db", key_of(3), small_preset(), seed, clock);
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
}

}  // namespace
}  // namespace dv::datagen
