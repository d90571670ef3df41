// The order detail: what it gathers, what it leaves out, and its audit.
#include <gtest/gtest.h>

#include "dv/app/order_records/result_rows.h"
#include "dv/core/json/reader.h"
#include "dv/storage/transaction.h"
#include "orders_fixture.h"

namespace dv::orders::testing {
namespace {

using app::testing::err;

// Follows an order's detail from booking through loading to JSON, and also covers the overdue rule
// and the writers of result rows. SetUp books a single test and a package through the services;
// the tests then change rows by SQL, so that load_order_detail meets stored states without the
// edit services. view_order_detail is the variant that takes a session token and leaves an audit
// entry. The copy in booked predates those changes: it supplies ids, while the values checked come
// from a fresh load.
struct OrderDetailTest : ::testing::Test, OrdersState {
  OrderDetail booked;

  void SetUp() override {
    auto d = book(order_of({test_item(glucose), package_item(lipid_panel)}));
    ASSERT_TRUE(d) << d.error().message;
    booked = *d;
  }
  std::string id() const { return booked.order.id.to_string(); }
};

TEST_F(OrderDetailTest, EachViewIsAuditedAndAMissingOrderIsNot) {
  ASSERT_TRUE(view_order_detail(*app, token, booked.order.id));
  ASSERT_TRUE(view_order_detail(*app, token, booked.order.id));
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'orders.view' AND entity_id = '" + id() + "'"), 2);
  EXPECT_EQ(view_order_detail(*app, token, new_uuid_v7()).error(), err(ErrorCode::NotFound, "order not found"));
  // Counted over all entities, so an entry under the unknown id would show up as a third.
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'orders.view'"), 2);
  EXPECT_EQ(view_order_detail(*app, "nobody", booked.order.id).error().code, ErrorCode::Unauthenticated);
}

TEST_F(OrderDetailTest, CancelledTestsLeaveTheirRowsAndTubes) {
  // The booking yields three tests, and this one has a tube that no other test uses; that is why
  // one sample, the Serum one, remains below.
  const std::string plasma_test = booked.tests[2].test.id.to_string();
  // cancelled_by holds a user id, which the load turns into the name checked below.
  exec("UPDATE order_tests SET cancelled_at = 5, cancelled_by = (SELECT id FROM users), cancel_reason = 'dup' "
       "WHERE id = '" + plasma_test + "'");
  auto d = load_order_detail(*app, booked.order.id).value();
  ASSERT_EQ(d.tests.size(), 2u);
  ASSERT_EQ(d.cancelled_tests.size(), 1u);
  EXPECT_EQ(d.cancelled_tests[0].cancelled_by_name, "Name of admin");
  ASSERT_EQ(d.samples.size(), 1u);
  EXPECT_EQ(d.samples[0].sample_type, "Serum");
  // The live tests' results are searched as well, since a stray row of the cancelled test would
  // not show in the sizes above.
  for (const auto& t : d.tests) {
    for (const auto& r : t.results) EXPECT_NE(r.order_test_id.to_string(), plasma_test);
  }
}

TEST_F(OrderDetailTest, FlagsBandsOverridesAndReportsAsStored) {
  const std::string first = booked.tests[1].results[0].id.to_string();
  const std::string second = booked.tests[1].results[1].id.to_string();
  // Each result gets one bound, an upper one here and a lower one next, to show that a single
  // column is enough to make an override.
  exec("UPDATE results SET flag = 'high', ref_high = 5.5 WHERE id = '" + first + "'");
  exec("UPDATE results SET flag = 'low', ref_low = 4 WHERE id = '" + second + "'");
  // The versions are inserted as 1 and 2, created at 7 and 9; the load returns them the other way
  // round, so reports[0] is number 2.
  exec("INSERT INTO report_versions (id, org_id, branch_id, device_id, created_at, updated_at, order_id, report_no, "
       "reason, snapshot) VALUES ('" + new_uuid_v7().to_string() + "','o','b','d',7,7,'" + id() +
       "',1,NULL,'{}'), ('" + new_uuid_v7().to_string() + "','o','b','d',9,9,'" + id() + "',2,'typo','{}')");
  auto d = load_order_detail(*app, booked.order.id).value();
  // One result is high and the other low, and the test as a whole comes out low.
  EXPECT_EQ(d.tests[1].flag, results::Flag::low);
  EXPECT_EQ(d.tests[0].flag, results::Flag::none);
  EXPECT_EQ(d.tests[1].results[0].ref_override, (results::RefOverride{std::nullopt, 5.5, std::nullopt}));
  EXPECT_EQ(d.tests[1].results[1].ref_override, (results::RefOverride{4.0, std::nullopt, std::nullopt}));
  // With no bound stored there is no override at all, rather than one with three empty fields.
  EXPECT_EQ(d.tests[0].results[0].ref_override, std::nullopt);
  ASSERT_EQ(d.reports.size(), 2u);
  EXPECT_EQ(d.reports[0].report_no, 2);
  EXPECT_EQ(d.reports[0].reason, "typo");

  // Stored flags are matched by case: 'Normal' fails the whole load instead of being read as none.
  exec("UPDATE results SET flag = 'Normal' WHERE id = '" + first + "'");
  auto broken = load_order_detail(*app, booked.order.id);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, ErrorCode::Internal);
  EXPECT_NE(broken.error().message.find("flag unknown variant `Normal`"), std::string::npos);
}

TEST_F(OrderDetailTest, JsonCarriesEveryKeyInOrder) {
  json::Writer w;
  write_json(w, load_order_detail(*app, booked.order.id).value());
  // Parsed back, the object lists its keys as they were written, so the comparison covers their
  // order as well as their names.
  auto v = json::parse(w.str()).value();
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"order", "patient", "referrer_name", "lines", "samples", "tests",
                                            "cancelled_tests", "invoice", "payments", "balance", "reports",
                                            "overdue", "tested_by_name", "verified_by_name", "age_days_today",
                                            "formula_builtins"}));
  const auto& test = v.find("tests")->as_array().at(0).as_object();
  // Positions 22 and 23 are the last of 24, so a key added to the test object fails here until
  // these numbers are changed.
  EXPECT_EQ(test.size(), 24u);
  EXPECT_EQ(test[22].first, "results");
  EXPECT_EQ(test[23].first, "flag");
  // An order without a referrer still carries the key, as null, while an empty department is
  // written as an empty string.
  EXPECT_EQ(v.find("order")->find("referrer_id")->type(), json::Value::Type::Null);
  EXPECT_EQ(v.find("order")->find("department")->as_string(), "");
}

// With the start at 0, the last argument is also the time elapsed. The limit itself is still in
// time: 60 minutes are 3,600,000 ms, so an order is overdue from 3,600,001.
TEST(Overdue, OnlyATestingOrderPastItsLongestTurnaround) {
  Order o;
  o.status = OrderStatus::testing;
  o.testing_started_at = 0;
  EXPECT_FALSE(is_overdue(o, 60, 60 * 60'000));
  EXPECT_TRUE(is_overdue(o, 60, 60 * 60'000 + 1));
  // A turnaround of 0 sets no limit, however long the order has been in testing.
  EXPECT_FALSE(is_overdue(o, 0, 1'000'000'000));
  // 40 000 minutes in milliseconds is past a signed 32-bit product.
  EXPECT_FALSE(is_overdue(o, 40'000, 39'999LL * 60'000));
  // The limit is 2,400,000,000 ms. Wrapped to 32 bits it would be negative, and the check before
  // this one would report overdue. The LL keeps the test's own product in 64 bits.
  EXPECT_TRUE(is_overdue(o, 40'000, 40'000LL * 60'000 + 1));
  o.status = OrderStatus::queue;
  EXPECT_FALSE(is_overdue(o, 60, 61 * 60'000));
  o.status = OrderStatus::testing;
  // Back in testing, but without a start time there is nothing to measure from.
  o.testing_started_at.reset();
  EXPECT_FALSE(is_overdue(o, 60, 61 * 60'000));
}

}  // namespace
}  // namespace dv::orders::testing

namespace dv::orders::testing {
namespace {

struct ResultWriters : ::testing::Test, OrdersState {};

// The writers act on different rows, so each row shows both what its writer set and what it left
// alone.
TEST_F(ResultWriters, EachWritesItsOwnColumns) {
  auto booked = book(order_of({package_item(lipid_panel)}));
  ASSERT_TRUE(booked) << booked.error().message;
  const auto& rows = booked->tests[0].results;
  // A copy, so the app's own identity stays without this user; the id comes back as entered_by.
  storage::WriterIdentity writer = app->identity;
  writer.user_id = Uuid::parse(one("SELECT id FROM users").value()).value();
  {
    // Both writes share one lock and one transaction. tx is declared after g, so it ends before
    // the lock is let go, and both are gone before the load.
    auto g = lock();
    auto tx = storage::Transaction::begin(g).value();
    results::save_result_value(g, writer, rows[0].id,
                               {"5.5", "70 - 110", "manual", 123, results::Flag::normal, true})
        .value();
    results::save_result_override(g, writer, rows[1].id,
                                  {"g/L", true, results::RefOverride{1.0, std::nullopt, "see note"},
                                   results::Flag::high, "1 -"})
        .value();
    tx.commit().value();
  }
  auto d = load_order_detail(*app, booked->order.id).value();
  const auto& valued = d.tests[0].results[0];
  EXPECT_EQ(valued.value, "5.5");
  EXPECT_EQ(valued.flag, results::Flag::normal);
  EXPECT_EQ(valued.range_text, "70 - 110");
  EXPECT_TRUE(valued.delta_alert);
  EXPECT_EQ(valued.entered_by, writer.user_id);
  EXPECT_EQ(valued.entered_at, 123);
  EXPECT_EQ(valued.version, 2);
  EXPECT_EQ(valued.ref_override, std::nullopt);
  const auto& overridden = d.tests[0].results[1];
  // An override is not an entry: the value stays empty and no entry time is set.
  EXPECT_EQ(overridden.value, "");
  EXPECT_EQ(overridden.unit, "g/L");
  EXPECT_TRUE(overridden.unit_overridden);
  EXPECT_EQ(overridden.ref_override, (results::RefOverride{1.0, std::nullopt, "see note"}));
  EXPECT_EQ(overridden.flag, results::Flag::high);
  EXPECT_EQ(overridden.entered_at, std::nullopt);
}

}  // namespace
}  // namespace dv::orders::testing
