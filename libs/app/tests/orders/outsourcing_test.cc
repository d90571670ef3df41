// Sending tests out, bringing them back and the two lists, on fixture rows.
#include "dv/app/orders/outsourcing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "order_fixture.h"

namespace dv::orders {
namespace {

using testing::kStart;
using testing::OrderRows;

struct Outsourcing : ::testing::Test {
  OrderRows o;
  // Parsed from o, so o has to be declared above it: members are initialised in the order of their
  // declaration.
  Uuid order = Uuid::parse(o.order).value();
  Uuid ot(std::size_t i) { return Uuid::parse(o.order_tests[i]).value(); }

  Result<void> send(std::vector<Uuid> ids, std::string_view lab) {
    return outsource_tests(*o.state.app, o.token, order, ids, lab);
  }
  // Gives a test's lab, sending time and receiving time as one string, with a dash for null, so
  // -|-|- is a test neither sent nor received.
  std::string test_row(std::size_t i) {
    return o.one("SELECT ifnull(outsourced_to, '-') || '|' || ifnull(outsourced_at, '-') || '|' || "
                 "ifnull(external_received_at, '-') FROM order_tests WHERE id = " + OrderRows::q(o.order_tests[i]))
        .value();
  }
  std::vector<std::string> listed(bool received) {
    std::vector<std::string> out;
    const auto rows = outsourced(*o.state.app, o.token, received).value();
    for (const auto& t : rows) out.push_back(t.test_name + "@" + t.lab);
    return out;
  }
};

// One test is listed twice, and the audit counts the ids as given, 3, though two rows change. The
// lab's name is trimmed before it is stored and audited.
TEST_F(Outsourcing, SendsTheListedTestsAndNothingElse) {
  o.state.clock.set(kStart + 5);
  ASSERT_TRUE(send({ot(0), ot(2), ot(2)}, "  City Lab \t"));
  const std::string sent = "City Lab|" + std::to_string(kStart + 5) + "|-";
  EXPECT_EQ(test_row(0), sent);
  EXPECT_EQ(test_row(1), "-|-|-");
  EXPECT_EQ(test_row(2), sent);
  EXPECT_EQ(o.last_audit(), R"(orders.outsource {"lab":"City Lab","tests":3})");
  EXPECT_EQ(o.order_version(), 1);  // neither the order nor its bill moves
  auto pending = listed(false);
  std::ranges::sort(pending);  // sent at the same moment
  EXPECT_EQ(pending, (std::vector<std::string>{"Test 1@City Lab", "Test 3@City Lab"}));

  // Received, then sent again: back on the pending list.
  o.state.exec("UPDATE order_tests SET external_received_at = 77 WHERE id = " + OrderRows::q(o.order_tests[0]));
  EXPECT_EQ(listed(true), std::vector<std::string>{"Test 1@City Lab"});
  // The clock now stands at kStart + 15. Sending again overwrites the lab and the time and clears
  // the received time; if 77 stayed, the test would remain on the received list.
  o.state.clock.advance(10);
  ASSERT_TRUE(send({ot(0)}, "Metro Lab"));
  EXPECT_EQ(test_row(0), "Metro Lab|" + std::to_string(kStart + 15) + "|-");
  EXPECT_EQ(listed(false), (std::vector<std::string>{"Test 1@Metro Lab", "Test 3@City Lab"}));  // newest sent first
  EXPECT_TRUE(listed(true).empty());
}

TEST_F(Outsourcing, RefusalsLeaveEveryTestAsItWas) {
  const std::string refusal = "Pick the tests and enter the external lab's name";
  std::string name80(80, 'a');
  // The limit is 80 bytes, not 80 characters: 80 plain letters pass and 81 fail, and so do 41 of
  // é, which take 82 bytes in UTF-8. A name of blanks counts as empty.
  EXPECT_TRUE(send({ot(1)}, name80));
  EXPECT_EQ(send({ot(1)}, name80 + "a").error(), ApiError::validation(refusal));
  std::string two_byte;
  for (int i = 0; i < 41; ++i) two_byte += "é";
  EXPECT_EQ(send({ot(1)}, two_byte).error(), ApiError::validation(refusal));
  EXPECT_EQ(send({}, "City Lab").error(), ApiError::validation(refusal));
  EXPECT_EQ(send({ot(1)}, "   ").error(), ApiError::validation(refusal));

  // A cancelled test anywhere in the list: nothing is sent.
  o.state.exec("UPDATE order_tests SET cancelled_at = 1 WHERE id = " + OrderRows::q(o.order_tests[2]));
  // The first test is fine by itself, so its unchanged row shows that one bad id stops the whole
  // call. A cancelled test and an unknown id give the same answer.
  EXPECT_EQ(send({ot(0), ot(2)}, "City Lab").error(), ApiError::not_found("order test not found"));
  EXPECT_EQ(test_row(0), "-|-|-");
  EXPECT_EQ(send({new_uuid_v7()}, "City Lab").error(), ApiError::not_found("order test not found"));

  // Test 0 is live and unsent, which leaves the order's status as the sole ground for refusal.
  for (std::string_view status : {"awaiting_verification", "completed", "cancelled"}) {
    o.state.exec("UPDATE orders SET status = " + OrderRows::q(status));
    EXPECT_EQ(send({ot(0)}, "City Lab").error(),
              ApiError::validation("Only queued or in-testing orders can be outsourced"));
  }
  EXPECT_EQ(outsource_tests(*o.state.app, o.token, new_uuid_v7(), {ot(0)}, "City Lab").error(),
            ApiError::not_found("order not found"));
}

// The reason is trimmed before its length is checked: abcd with a blank on each side is six
// characters, but four count. Reverting clears the lab and the sending time and keeps 77 as the
// received time; with no lab the test is on neither list.
TEST_F(Outsourcing, RevertKeepsTheReceivedTimeAndNeedsATestOfTheNamedOrder) {
  ASSERT_TRUE(send({ot(0)}, "City Lab"));
  o.state.exec("UPDATE order_tests SET external_received_at = 77 WHERE id = " + OrderRows::q(o.order_tests[0]));
  EXPECT_EQ(revert_outsource(*o.state.app, o.token, order, ot(0), " abcd ").error(),
            ApiError::validation("Give a reason (5+ characters)"));
  ASSERT_TRUE(revert_outsource(*o.state.app, o.token, order, ot(0), " किया गया ठीक "));
  EXPECT_EQ(test_row(0), "-|-|77");
  EXPECT_EQ(o.last_audit(), R"(orders.outsource_revert {"reason":"किया गया ठीक"})");
  EXPECT_TRUE(listed(false).empty());
  EXPECT_TRUE(listed(true).empty());
  ASSERT_TRUE(revert_outsource(*o.state.app, o.token, order, ot(1), "never sent"));  // allowed, audited

  // Another order's test, named through this order: refused, nothing written.
  const std::string other = new_uuid_v7().to_string();
  // This order exists, but the test named through it belongs to the first one. The audit is
  // counted after the last permitted call, so an equal count at the end means that the three
  // refusals added no entry.
  o.add_order(other, "2601010002", "queue");
  ASSERT_TRUE(send({ot(2)}, "City Lab"));
  const auto entries = o.count("SELECT count(*) FROM audit_log");
  EXPECT_EQ(revert_outsource(*o.state.app, o.token, Uuid::parse(other).value(), ot(2), "wrong order").error(),
            ApiError::not_found("order_tests not found"));
  EXPECT_EQ(revert_outsource(*o.state.app, o.token, new_uuid_v7(), ot(2), "missing order").error(),
            ApiError::not_found("order_tests not found"));
  EXPECT_EQ(revert_outsource(*o.state.app, o.token, order, new_uuid_v7(), "no such test").error(),
            ApiError::not_found("order_tests not found"));
  EXPECT_TRUE(test_row(2).starts_with("City Lab|"));
  EXPECT_EQ(o.count("SELECT count(*) FROM audit_log"), entries);
}

// The tests are sent one millisecond apart, which makes the sequence certain: Test 3 comes before
// Test 1, and rows.back() is the one sent at kStart. Cancelling the order then empties the list,
// although two of its tests are not cancelled themselves.
TEST_F(Outsourcing, ListsLeaveOutCancelledTestsAndOrders) {
  for (std::size_t i = 0; i < 3; ++i) {
    o.state.clock.set(kStart + static_cast<std::int64_t>(i));
    ASSERT_TRUE(send({ot(i)}, "City Lab"));
  }
  o.state.exec("UPDATE order_tests SET cancelled_at = 1 WHERE id = " + OrderRows::q(o.order_tests[1]));
  EXPECT_EQ(listed(false), (std::vector<std::string>{"Test 3@City Lab", "Test 1@City Lab"}));
  auto rows = outsourced(*o.state.app, o.token, false).value();
  json::Writer w;
  write_json(w, rows.back());
  EXPECT_EQ(w.take(), R"({"order_test_id":")" + o.order_tests[0] + R"(","order_id":")" + o.order +
                          R"(","order_no":"2601010001","patient_name":"Asha Rao","test_name":"Test 1","lab":"City Lab",)"
                          R"("sent_at":)" + std::to_string(kStart) + R"(,"received_at":null})");
  o.state.exec("UPDATE orders SET status = 'cancelled'");
  EXPECT_TRUE(listed(false).empty());
}

// Both lists start from the partial index of outsourced tests, never from a
// scan of every order test.
TEST_F(Outsourcing, TheListsReadTheOutsourcedIndex) {
  // Both statements are explained, not run. The text looked for has no COVERING in it, so an index
  // that answered the query alone would print differently and fail here.
  for (std::string_view sql : {kPendingSql, kReceivedSql}) {
    auto g = o.state.lock();
    auto st = g.conn().prepare("EXPLAIN QUERY PLAN " + std::string(sql)).value();
    std::string plan;
    while (st.step().value()) plan += st.column_text(3) + "\n";
    EXPECT_NE(plan.find("USING INDEX order_tests_outsourced"), std::string::npos) << plan;
  }
}

}  // namespace
}  // namespace dv::orders
