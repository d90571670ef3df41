// The report handover on the generator's small preset: every completed order
// not yet handed over is marked in one call, the dues the data carries
// (part-paid bills, refunds, cancelled package members) decide which need the
// reason, and taking one mark back restores it exactly.
#include <gtest/gtest.h>

#include "dv/app/orders/status_moves.h"
#include "dv/storage/database.h"
#include "generator.h"
#include "services_fixture.h"

namespace dv::orders {
namespace {

using app::testing::cheap_hash;
using app::testing::MemorySecrets;
using storage::testing::query_int;

struct GeneratedLab : ::testing::Test {
  storage::testing::TempDir dir;
  ManualClock clock;
  std::unique_ptr<app::AppCore> app;
  std::string token;

  void SetUp() override {
    const auto key = storage::testing::test_key();
    ASSERT_TRUE(datagen::generate(dir.path / "corvane.db", key, datagen::small_preset(), 11, clock));
    auto conn = storage::open_database(dir.path / "corvane.db", key).value();
    app = std::make_unique<app::AppCore>(dir.path, std::make_unique<MemorySecrets>(), std::move(conn), clock);
    {
      auto g = lock();
      app->identity = storage::WriterIdentity::of(storage::ensure_device_identity(g).value());
      auto tx = storage::Transaction::begin(g).value();
      auth::insert_user(g, app->identity,
                        {"desk", "Front Desk", auth::Role::admin, {}, cheap_hash("password1"), false, "", "", false})
          .value();
      tx.commit().value();
    }
    token = auth::login(*app, "desk", "password1").value().token;
  }

  storage::DatabaseGuard lock() { return storage::lock_database(app->db).value(); }
  std::int64_t count(const std::string& sql) {
    auto g = lock();
    return query_int(g.conn(), sql);
  }
  std::vector<Uuid> ids(const std::string& sql) {
    auto g = lock();
    auto st = g.conn().prepare(sql).value();
    std::vector<Uuid> out;
    while (st.step().value()) out.push_back(Uuid::parse(st.column_text(0)).value());
    return out;
  }
};

// What each completed order still owes: the bill less payments plus refunds.
constexpr std::string_view kDueOf =
    "(SELECT i.grand_total - IFNULL(SUM(CASE p.kind WHEN 'payment' THEN p.amount ELSE -p.amount END), 0) "
    "FROM invoices i LEFT JOIN payments p ON p.invoice_id = i.id AND p.deleted_at IS NULL "
    "WHERE i.order_id = o.id AND i.deleted_at IS NULL)";

TEST_F(GeneratedLab, EveryCompletedOrderIsHandedOverInOneCall) {
  // Open the marks of every completed order so that the call meets the dues
  // the data carries, then hand them all over at once.
  {
    auto g = lock();
    ASSERT_TRUE(g.conn().exec("UPDATE orders SET delivered_at = NULL, handover_due = NULL, handover_note = NULL "
                              "WHERE status = 'completed'"));
  }
  const auto completed = ids("SELECT id FROM orders WHERE status = 'completed' ORDER BY order_no");
  const std::int64_t owing =
      count("SELECT count(*) FROM orders o WHERE status = 'completed' AND " + std::string(kDueOf) + " > 0");
  ASSERT_GT(completed.size(), 10u);
  ASSERT_GT(owing, 0) << "the preset should leave some bills unpaid";

  auto refused = mark_delivered(*app, token, completed, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find(" is still due on "), std::string::npos) << refused.error().message;
  EXPECT_EQ(count("SELECT count(*) FROM orders WHERE delivered_at IS NOT NULL"), 0);

  clock.advance(1000);
  ASSERT_EQ(mark_delivered(*app, token, completed, " will pay next visit ").value(),
            static_cast<std::int64_t>(completed.size()));
  EXPECT_EQ(count("SELECT count(*) FROM orders WHERE status = 'completed' AND delivered_at = " +
                  std::to_string(clock.now_ms())),
            static_cast<std::int64_t>(completed.size()));
  // The due stored is exactly what was owed; nothing stored where nothing was.
  EXPECT_EQ(count("SELECT count(*) FROM orders o WHERE status = 'completed' AND handover_due = " +
                  std::string(kDueOf) + " AND handover_note = 'will pay next visit'"),
            owing);
  EXPECT_EQ(count("SELECT count(*) FROM orders WHERE handover_due IS NOT NULL"), owing);
  // One entry per order from the call, beside the generator's own handovers.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'orders.delivered' AND at = " +
                  std::to_string(clock.now_ms())),
            static_cast<std::int64_t>(completed.size()));
  EXPECT_EQ(mark_delivered(*app, token, completed, std::nullopt).value(), 0);  // all skipped now

  const Uuid first = completed.front();
  const std::int64_t version =
      count("SELECT version FROM orders WHERE id = '" + first.to_string() + "'");
  ASSERT_TRUE(mark_undelivered(*app, token, first, version, "handed to the wrong patient"));
  EXPECT_EQ(count("SELECT count(*) FROM orders WHERE id = '" + first.to_string() +
                  "' AND delivered_at IS NULL AND handover_due IS NULL AND handover_note IS NULL"),
            1);
}

}  // namespace
}  // namespace dv::orders
