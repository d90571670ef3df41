// The report handover on fixture rows: completed orders with invoices and
// payments.
#include <gtest/gtest.h>

#include "dv/app/orders/status_moves.h"
#include "order_fixture.h"

namespace dv::orders {
namespace {

using testing::kStart;
using testing::OrderRows;

// Checks the handover of finished reports and its undoing on order rows inserted directly, so that
// the money owed is known to the paisa. Rows are made by completed(), go through deliver() into
// mark_delivered, and are read back from the orders table by handover(). The time of a mark comes
// from the fixture's clock, which a test moves when the mark must differ from the rows' own
// kStart. Calls within a test build on one another, so a refused call must leave the rows
// untouched for the next.
struct Handover : ::testing::Test {
  OrderRows o;
  // Reached through o, so o has to stay declared above it: members are initialised in declaration
  // order.
  app::AppCore& app = *o.state.app;


  // Completed orders with invoices of 31707 paise and the given payments.
  std::string completed(std::string_view order_no, std::int64_t paid) {
    const std::string id = new_uuid_v7().to_string();
    o.add_order(id, std::string(order_no), "completed");
    const std::string invoice = o.add_invoice_row(id, "QM/" + std::string(order_no), 1000, 31707, "");
    // With 0 there is no payment row at all, and the order owes the full 31707.
    if (paid > 0) o.add_payment(invoice, "payment", paid);
    return id;
  }
  std::string handover(const std::string& id) {
    // In SQLite, joining a NULL with || gives NULL, so each column gets its own '-' and an
    // unmarked order reads "-|-|-".
    return o.one("SELECT ifnull(delivered_at, '-') || '|' || ifnull(handover_due, '-') || '|' || "
                 "ifnull(handover_note, '-') FROM orders WHERE id = " + OrderRows::q(id))
        .value();
  }
  Result<std::int64_t> deliver(std::vector<std::string> ids, std::optional<std::string> reason = std::nullopt) {
    std::vector<Uuid> uuids;
    for (const auto& id : ids) uuids.push_back(Uuid::parse(id).value());
    return mark_delivered(app, o.token, uuids, reason);
  }
};

TEST_F(Handover, DueMoneyNeedsAReasonAndTheWholeListWaitsForIt) {
  const std::string paid = completed("2601010002", 31707);
  const std::string owing = completed("2601010003", 31706);
  const std::string nine = completed("2601010004", 31707 - 999);
  o.state.clock.set(kStart + 1);

  // 31707 - 31706 leaves one paisa, and even that holds back the list.
  EXPECT_EQ(deliver({paid, owing}).error(),
            ApiError::validation("₹0.01 is still due on 2601010003 — collect it, or give a reason (5+ characters) "
                                 "to hand over unpaid"));
  // Trimmed, the reason is two characters long and counts as none, so the message names the due of
  // 999 paise.
  EXPECT_EQ(deliver({nine}, "  ab ").error(),
            ApiError::validation("₹9.99 is still due on 2601010004 — collect it, or give a reason (5+ characters) "
                                 "to hand over unpaid"));
  EXPECT_EQ(handover(paid), "-|-|-");  // the paid order waited for the list

  // Four ids but three orders: the repeated one is marked and counted once.
  EXPECT_EQ(deliver({paid, owing, nine, owing}, "  will pay tomorrow ").value(), 3);
  const std::string at = std::to_string(kStart + 1);
  EXPECT_EQ(handover(paid), at + "|-|-");  // nothing due: the reason is not stored
  EXPECT_EQ(handover(owing), at + "|1|will pay tomorrow");
  EXPECT_EQ(handover(nine), at + "|999|will pay tomorrow");
  // The last entry is that of nine; the repeat of owing after it adds none.
  EXPECT_EQ(o.last_audit(), R"(orders.delivered {"due":999,"reason":"will pay tomorrow"})");
  EXPECT_EQ(o.count("SELECT count(*) FROM audit_log WHERE action = 'orders.delivered' AND detail = '{}'"), 1);

  // Already handed over: skipped and left as it was.
  o.state.clock.set(kStart + 2);
  // owing is still one paisa short and no reason is given, yet nothing is refused: a marked order
  // is skipped before its due matters.
  EXPECT_EQ(deliver({owing, paid}).value(), 0);
  EXPECT_EQ(handover(owing), at + "|1|will pay tomorrow");
  EXPECT_EQ(deliver({}).value(), 0);
}

TEST_F(Handover, OnlyCompletedOrdersAreHandedOver) {
  const std::string done = completed("2601010002", 0);
  const std::string over = completed("2601010003", 40000);  // overpaid: nothing due
  // o.order is the fixture's own order, still in status queue; it refuses the call for the
  // completed one too.
  EXPECT_EQ(deliver({over, o.order}).error(), ApiError::validation("Order 2601010001 is not completed yet"));
  EXPECT_EQ(handover(over), "-|-|-");
  EXPECT_EQ(deliver({new_uuid_v7().to_string()}).error(), ApiError::not_found("order not found"));
  // The due is 31707 - 40000 = -8293, and a negative due needs no reason.
  EXPECT_EQ(deliver({over}).value(), 1);
  EXPECT_EQ(deliver({done}, "insurance pays").value(), 1);
}

TEST_F(Handover, TakingTheMarkBackClearsAllThree) {
  const std::string id = completed("2601010002", 0);
  const Uuid uuid = Uuid::parse(id).value();
  // Version 1 is current here, so the refusal comes from the missing mark.
  EXPECT_EQ(mark_undelivered(app, o.token, uuid, 1, "wrong order").error(),
            ApiError::validation("This report isn't marked collected"));
  ASSERT_TRUE(deliver({id}, "insurance pays"));
  EXPECT_EQ(mark_undelivered(app, o.token, uuid, 2, "abcd").error(), ApiError::validation("Give a reason (5+ characters)"));
  EXPECT_EQ(mark_undelivered(app, o.token, uuid, 2, std::string(201, 'x')).error(),
            ApiError::validation("Reason: 200 characters at most"));
  // The handover raised the version from 1 to 2, which makes 1 stale.
  EXPECT_EQ(mark_undelivered(app, o.token, uuid, 1, "wrong order").error().code, ErrorCode::Conflict);
  ASSERT_TRUE(mark_undelivered(app, o.token, uuid, 2, " wrong order "));
  EXPECT_EQ(handover(id), "-|-|-");
  // The entry keeps the values the row has just lost. The clock is not moved in this test, so the
  // mark was made at kStart.
  EXPECT_EQ(o.last_audit(), R"(orders.undelivered {"handover_due":31707,"handover_note":"insurance pays",)"
                            R"("reason":"wrong order","was_delivered_at":)" +
                                std::to_string(kStart) + "}");
}

}  // namespace
}  // namespace dv::orders
